#!/usr/bin/env bash
# Captures the loopback traffic of a client and the test service inside a network namespace of its
# own (so the endpoint mapper sits on port 135 and nothing else is on the wire), then lets
# Wireshark's DCE/RPC dissector read every PDU. A malformed packet or an expert error fails the check.
# Usage: wire_check.sh SERVICE CLIENT [CLIENT ARGUMENT...]
# (exit 77: this machine cannot make a namespace or capture)
set -euo pipefail
service=$1
client=("${@:2}")
for tool in unshare dumpcap tshark ip; do
  command -v "$tool" >/dev/null || { echo "wire check: $tool missing"; exit 77; }
done
if [[ ${WIRE_CHECK_INSIDE:-} != 1 ]]; then
  # unshare's own refusal (no root, or namespaces forbidden here) is a skip, not a failure.
  unshare -n true 2>/dev/null || { echo "wire check: no network namespace can be made here (needs root)"; exit 77; }
  WIRE_CHECK_INSIDE=1 exec timeout -k 5 100 unshare -n "$0" "$@" || exit $?
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/notifyclient-wire.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip link set lo up || exit 77

dumpcap -q -i lo -w "$work/capture.pcapng" 2>"$work/dumpcap.log" &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/capture.pcapng ]] && break
  sleep 0.1
done
[[ -s $work/capture.pcapng ]] || { echo "wire check: capture did not start"; cat "$work/dumpcap.log"; exit 77; }

mkfifo "$work/control"
"$service" --tcp --endpoint-mapper --endpoint-mapper-port 135 --max-frag 1432 --response-chunk 64 \
  <"$work/control" >"$work/service.out" &
pids+=($!)
exec 3>"$work/control"
for _ in $(seq 100); do
  grep -q '^ready' "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
read -r _ port _ <"$work/service.out"
echo "misbehave fault 1" >&3

"${client[@]}"
exec 3>&-
sleep 0.5  # let the capture take the last segments before it stops
kill -INT "${pids[0]}"
wait "${pids[0]}" || true

decode=(tshark -n -r "$work/capture.pcapng" -d "tcp.port==$port,dcerpc")
types=$("${decode[@]}" -Y dcerpc -T fields -e dcerpc.pkt_type | tr ',' '\n' | sort -un | tr '\n' ' ')
echo "wire check: DCE/RPC packet types seen: $types"
for t in 0 2 3 11 12; do
  [[ " $types " == *" $t "* ]] || { echo "wire check: no PDU of type $t on the wire"; exit 1; }
done
"${decode[@]}" -Y 'epm.opnum == 3' -T fields -e frame.number | grep -q . ||
  { echo "wire check: no ept_map on the wire"; exit 1; }
"${decode[@]}" -Y 'dcerpc.opnum == 1 && dcerpc.pkt_type == 0' -T fields -e frame.number | grep -q . ||
  { echo "wire check: no request of procedure 1"; exit 1; }
# An invalid filter makes tshark fail, and with it this script.
bad=$("${decode[@]}" -Y '_ws.malformed || _ws.expert.severity >= "Error"' 2>"$work/tshark.err")
if [[ -n $bad ]]; then
  echo "wire check: the dissector objects:"
  echo "$bad"
  "${decode[@]}" -V -Y '_ws.malformed || _ws.expert.severity >= "Error"' | head -80
  exit 1
fi
echo "wire check: $("${decode[@]}" -Y dcerpc | wc -l) DCE/RPC packets, none malformed"
