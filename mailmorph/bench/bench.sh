#!/usr/bin/env bash
# Measures mailmorph on generated mailbox files (N = 100, 1000, 10000) against the same job done
# by hand: per file, xmllint --schema on the input, xsltproc, xmllint --schema on the result.
# Prints files per second, mailmorph's peak resident memory per N, and the speed ratio.
# Usage: bench.sh [path-to-mailmorph]   (default build/mailmorph/mailmorph)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mailmorph=$(realpath -m "${1:-$root/build/mailmorph/mailmorph}")
examples=$root/mailmorph/examples
vdxsd=$examples/vduser.xsd
msgxsd=$examples/msguser.xsd
xslt=$examples/vduser-to-msguser.xslt
sizes=(100 1000 10000)
# The hand-made loop starts three processes per file; above this many files it is timed on the
# first files only and scaled to N.
baseline_sample=1000

for tool in /usr/bin/time xmllint xsltproc; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done
[[ -x $mailmorph ]] || { echo "bench.sh: no mailmorph at $mailmorph" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mailmorph-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

now_ns() { date +%s%N; }

locations=("Head office" "Zürich" "Łódź" "Harbour depot" "North campus" "Sales floor 2")
firstnames=(Mirela Osric Käthi Żaneta Tobin Ysolde Anselm Maren)
lastnames=(Tavenor Pellwand Brändlimoser Wąsiłowicz Quarrington Elmsworth Dravec Holloran)
languages=(en-GB en-US de-CH pl-PL en-GB nl-NL)

# One valid mailbox in the example schema's shape; every file differs in number, names and values.
write_mailbox() { # <file> <index>
  local i=$2 n=$((10000000 + $2))
  local loc=${locations[i % ${#locations[@]}]} lang=${languages[i % ${#languages[@]}]}
  local first=${firstnames[i % ${#firstnames[@]}]} last=${lastnames[(i / 8) % ${#lastnames[@]}]}
  printf '%s\n' \
    '<?xml version="1.0" encoding="UTF-8"?>' \
    '<users xmlns="http://www.vandrel.com/2013/XSD/Vandrel" exported="2013-09-17T18:42:05Z" server="vms-bench">' \
    '  <user>' \
    "    <usermailboxnum>$n</usermailboxnum>" \
    "    <locationname>$loc</locationname>" \
    "    <firstname>$first</firstname>" \
    "    <lastname>$last</lastname>" \
    "    <extension>$((20000 + i))</extension>" \
    "    <cos>$((1 + i % 40))</cos>" \
    "    <language>$lang</language>" \
    '    <timezone>Europe/Zurich</timezone>' \
    "    <pin changerequired=\"$((i % 2 ? 1 : 0))\" lastchanged=\"2013-06-02\"/>" \
    '    <greetings active="standard">' \
    "      <greeting kind=\"standard\" recorded=\"true\" seconds=\"$((5 + i % 30))\"/>" \
    '      <greeting kind="busy" recorded="false"/>' \
    '      <greeting kind="name" recorded="true" seconds="2"/>' \
    '    </greetings>' \
    '    <notification>' \
    '      <mwi>true</mwi>' \
    "      <pager>+1555$((1000000 + i))</pager>" \
    '      <emailcopy>false</emailcopy>' \
    '    </notification>' \
    '    <limits>' \
    "      <maxmessages>$((50 + i % 200))</maxmessages>" \
    '      <maxmessageseconds>300</maxmessageseconds>' \
    '      <retentiondays>30</retentiondays>' \
    '    </limits>' \
    '    <faxenabled>false</faxenabled>' \
    "    <email>user$n@example.com</email>" \
    '    <status>active</status>' \
    '  </user>' \
    '</users>' >"$1"
}

generate() { # <dir> <count>
  mkdir -p "$1"
  local i
  for ((i = 0; i < $2; i++)); do write_mailbox "$(printf '%s/mb%06d.vduser' "$1" "$i")" "$i"; done
}

# Prints "<seconds> <peak KiB>" for one mailmorph run over <in>; fails unless every file was saved.
run_mailmorph() { # <in> <count> <work>
  local in=$1 count=$2 work=$3 t0 t1
  mkdir -p "$work/out" "$work/log"
  t0=$(now_ns)
  /usr/bin/time -f %M -o "$work/mem" "$mailmorph" -i "$in" -p "$work/out" -c "$vdxsd" -m "$msgxsd" \
    -x "$xslt" -t "$work/log" >"$work/transcript" 2>&1 || true
  t1=$(now_ns)
  if ! grep -qx "$count of $count mailboxes have been transformed." "$work/transcript"; then
    echo "bench.sh: mailmorph did not transform all $count files; its last lines:" >&2
    tail -n 5 "$work/transcript" >&2
    exit 1
  fi
  echo "$(((t1 - t0) / 1000)) $(tail -n 1 "$work/mem")"
}

# The administrator's loop; prints the microseconds it took over the first <count> files of <in>.
run_baseline() { # <in> <count> <work>
  local in=$1 count=$2 out=$3/baseline t0 t1 f name done=0
  mkdir -p "$out"
  t0=$(now_ns)
  for f in "$in"/*.vduser; do
    ((done++ < count)) || break
    name=$(basename "$f" .vduser)
    xmllint --noout --schema "$vdxsd" "$f" 2>/dev/null || continue
    xsltproc -o "$out/$name.xml" "$xslt" "$f" 2>/dev/null || continue
    xmllint --noout --schema "$msgxsd" "$out/$name.xml" 2>/dev/null || rm -f "$out/$name.xml"
  done
  t1=$(now_ns)
  local saved
  saved=$(find "$out" -name '*.xml' | wc -l)
  ((saved == count)) || { echo "bench.sh: baseline saved $saved of $count files" >&2; exit 1; }
  echo $(((t1 - t0) / 1000))
}

per_second() { awk -v n="$1" -v us="$2" 'BEGIN { printf "%.0f", n * 1e6 / us }'; }

echo "mailmorph: $mailmorph (one process per run, with a run log)"
echo "baseline:  per file xmllint --schema, xsltproc, xmllint --schema (three processes)"
echo
printf '%8s  %10s  %10s  %12s  %12s  %10s  %7s\n' \
  N "mm sec" "mm files/s" "mm peak KiB" "base sec" "base files/s" ratio
sampled=()
for n in "${sizes[@]}"; do
  generate "$tmp/in$n" "$n"
  read -r mm_us mm_kib < <(run_mailmorph "$tmp/in$n" "$n" "$tmp/mm$n")
  timed=$((n < baseline_sample ? n : baseline_sample))
  base_us=$(run_baseline "$tmp/in$n" "$timed" "$tmp/base$n")
  base_us=$((base_us * n / timed))
  mark=""
  ((timed == n)) || { mark="*"; sampled+=("$n: $timed of $n files timed, scaled to $n"); }
  mm_rate=$(per_second "$n" "$mm_us")
  base_rate=$(per_second "$n" "$base_us")
  printf '%8d  %10.2f  %10d  %12d  %11.2f%1s  %12d  %6.1fx\n' "$n" \
    "$(awk -v u="$mm_us" 'BEGIN { print u / 1e6 }')" "$mm_rate" "$mm_kib" \
    "$(awk -v u="$base_us" 'BEGIN { print u / 1e6 }')" "$mark" "$base_rate" \
    "$(awk -v a="$base_us" -v b="$mm_us" 'BEGIN { print a / b }')"
  rm -rf "$tmp/in$n" "$tmp/mm$n" "$tmp/base$n"
done
for note in "${sampled[@]}"; do echo "* baseline sampled for N = $note"; done
echo "ratio = baseline time / mailmorph time for the same N files"
