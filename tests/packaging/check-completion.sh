#!/usr/bin/env bash
# Checks a bash completion: check-completion.sh COMPLETION CASES [PROGRAM]
# Sources COMPLETION, and for each line "words|candidates" of CASES completes the last word of the
# words (an empty last word when they end in a space) and compares the candidates offered with the
# expected ones, in any order. With PROGRAM, every subcommand its --help lists must be offered too.
set -uo pipefail
completion=$1 cases=$2 program=${3:-}
# shellcheck source=/dev/null
source "$completion"
failures=0

complete_line() {
  local line=$1
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

while IFS= read -r entry; do
  [[ -z $entry || $entry == \#* ]] && continue
  words=${entry%%|*}
  want=$(tr ' ' '\n' <<<"${entry#*|}" | sed '/^$/d' | sort)
  got=$(complete_line "$words")
  if [[ $got != "$want" ]]; then
    echo "FAIL '$words': offered [$(echo $got)], expected [$(echo $want)]"
    failures=$((failures + 1))
  else
    echo "ok   '$words': [$(echo $got)]"
  fi
done <"$cases"

if [[ -n $program ]]; then
  name=$(basename "$program")
  offered=$(complete_line "$name ")
  listed=$("$program" --help 2>/dev/null | awk '/^Subcommands:/ {f = 1; next} f && /^  [A-Za-z]/ {print $1} f && /^$/ {exit}')
  [[ -n $listed ]] || { echo "FAIL: $program --help lists no subcommand"; failures=$((failures + 1)); }
  for sub in $listed; do
    grep -qx -- "$sub" <<<"$offered" || { echo "FAIL: '$sub' of $name --help is not offered"; failures=$((failures + 1)); }
  done
fi
((failures == 0)) || { echo "$failures failures"; exit 1; }
