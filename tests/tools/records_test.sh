#!/usr/bin/env bash
# scripts/lib/records.sh, the bash reader of the stand-ins' records that scripts/dev/run.sh uses,
# reads tests/tools/records.sample as the C++ reader does: the same keys and values, written out
# here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/records.sh
source "$root/scripts/lib/records.sh"

expected_keys=(module cmdline arg arg arg arg arg arg arg env)
expected_values=(
  'Z:\work\bin\msedge.exe'
  '"Z:\work\bin\msedge.exe" --app=https://x/ "a b"'
  'Z:\work\bin\msedge.exe'
  '100% sure'
  $'tab\tand\nline\r'
  ''
  $'Z\xc3\xb6rvan \xf0\x9f\x8e\xae \'q\' "dq" $(x) `b`'
  $'A\xc3\xa9'
  'C:\new\table\x41 \n'
  'PATH=C:\x;C:\y'
)

records=0
failed=0
check_record() {
  records=$((records + 1))
  if [ "${#record_keys[@]}" -ne "${#expected_keys[@]}" ]; then
    echo "${#record_keys[@]} lines read, not ${#expected_keys[@]}: ${record_keys[*]}"
    failed=1
  fi
  local n
  for n in "${!expected_keys[@]}"; do
    if [ "${record_keys[n]:-}" != "${expected_keys[n]}" ] ||
      [ "${record_values[n]:-}" != "${expected_values[n]}" ]; then
      echo "line $((n + 1)): read ${record_keys[n]:-}=$(printf %q "${record_values[n]:-}")," \
        "not ${expected_keys[n]}=$(printf %q "${expected_values[n]}")"
      failed=1
    fi
  done
}
read_records "$root/tests/tools/records.sample" check_record
[ "$records" -eq 1 ] || { echo "$records records read, not 1"; failed=1; }
[ "$failed" -ne 0 ] || echo "records.sh reads records.sample as written"
exit "$failed"
