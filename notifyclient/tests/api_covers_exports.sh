#!/usr/bin/env bash
# Fails, naming them, when an export of the library is neither called with its arguments nor with
# NULL in the C test. Usage: api_covers_exports.sh EXPORTS_TXT API_TEST_C
set -euo pipefail
exports=$1 test=$2
missing=()
while read -r name; do
  [[ $name == notifyclient_* ]] || continue
  grep -q "\b$name(" "$test" || missing+=("$name")
done <"$exports"
if ((${#missing[@]})); then
  echo "the C test never calls: ${missing[*]}"
  exit 1
fi
echo "the C test calls all $(grep -c '^notifyclient_' "$exports") exports"
