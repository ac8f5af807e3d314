#!/usr/bin/env bash
# scripts/lib/records.sh, the bash reader of the stand-ins' records that scripts/dev/run.sh uses,
# reads tests/tools/records.sample as the C++ reader does: the same keys and values, written out
# here. Its plan writer (scripts/dev/run.sh's and scripts/dev/bench.sh's) writes those values as the
# sample has them where the sample escapes only what must be, and reads back as written.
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

# The plan of every key and value above, as the sample's lines: the same but for the two values
# the sample writes with more escapes than it must (%41%c3%a9, %5Cn).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pairs=()
for n in "${!expected_keys[@]}"; do
  pairs+=("${expected_keys[n]}" "${expected_values[n]}")
done
write_plan "$work/plan.txt" "${pairs[@]}"
if ! diff <(sed '1d; $d; /%41%c3%a9$/d; /%5Cn$/d' "$root/tests/tools/records.sample") \
  <(grep -v -e $'\tA\xc3\xa9$' -e 'x41 \\n$' "$work/plan.txt"); then
  echo "write_plan wrote the lines marked > where the sample has those marked <"
  failed=1
fi
records=0
{ echo begin && cat "$work/plan.txt" && echo end; } >"$work/record.txt"
read_records "$work/record.txt" check_record
[ "$records" -eq 1 ] || { echo "the plan read back as $records records, not 1"; failed=1; }
[ "$failed" -ne 0 ] || echo "records.sh reads records.sample as written, and writes it"
exit "$failed"
