#!/usr/bin/env bash
# Usage: scripts/release/checksums.sh DIR
# Writes DIR/SHA256SUMS, in the format `sha256sum -c` reads, for every other file in DIR, by name
# relative to DIR. When SOURCE_DATE_EPOCH is set, every file in DIR gets it as modification time.
set -euo pipefail

dir=${1:?usage: $0 DIR}
cd "$dir"
files=()
while IFS= read -r -d '' file; do
  files+=("${file#./}")
done < <(LC_ALL=C find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.tmp -print0 |
  LC_ALL=C sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "checksums: no files in $dir" >&2
  exit 1
fi
sha256sum -- "${files[@]}" >SHA256SUMS.tmp
mv SHA256SUMS.tmp SHA256SUMS
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  touch -d "@$SOURCE_DATE_EPOCH" -- "${files[@]}" SHA256SUMS
fi
