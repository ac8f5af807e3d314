#!/usr/bin/env bash
# Usage: scripts/check-reproducible.sh [SOURCE_DIR]
# Builds the release files twice with `make`, from two copies of the source tree at different
# absolute paths, at different times (the second build starts seconds after the first), in
# different time zones and locales, and fails unless both give byte-identical files, with a
# SHA256SUMS that checks out. The first build has no SOURCE_DATE_EPOCH, so its clock shows through
# anything time-based (the linker would use SOURCE_DATE_EPOCH for a PE timestamp); the second has
# one, and its files must carry it as modification time. Only the launcher is built
# (WIN_TARGETS=ZorvanBay). Registered as a CTest test; takes about ten seconds.
set -euo pipefail

source=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
epoch=1700000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run from inside another make (make test), this must not join that make's job server.
unset MAKEFLAGS MFLAGS MAKELEVEL

# Copies of the working tree, without build output or version control: two folders, at paths of
# different lengths, so nothing may depend on where the source lies.
trees=("$work/a/zb" "$work/second-tree/at/a/longer/path/zorvan-bay")
for tree in "${trees[@]}"; do
  mkdir -p "$tree"
  tar -C "$source" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$tree" -xf -
done

# build TREE TZ LOCALE SOURCE_DATE_EPOCH: `make` in TREE, its output kept in TREE.log.
build() {
  if ! TZ=$2 LC_ALL=$3 make -C "$1" WIN_TARGETS=ZorvanBay SOURCE_DATE_EPOCH="$4" \
    >"$1.log" 2>&1; then
    echo "The build in $1 failed:" >&2
    cat "$1.log" >&2
    exit 1
  fi
}

first=$(date +%s)
build "${trees[0]}" UTC C ""
# A link timestamp counts whole seconds: make sure the second build's clock reads differently.
while [ "$(date +%s)" -lt $((first + 2)) ]; do sleep 0.2; done
build "${trees[1]}" Pacific/Chatham C.UTF-8 "$epoch"

failed=0
a=${trees[0]}/dist b=${trees[1]}/dist
for file in ZorvanBay.exe ZorvanBaySetup.exe SHA256SUMS; do
  if ! cmp -s "$a/$file" "$b/$file"; then
    echo "dist/$file differs between the two builds; the first differing bytes (offset, octal):" >&2
    cmp -l "$a/$file" "$b/$file" 2>&1 | head -n 8 >&2 || true
    failed=1
  fi
done
if ! cmp -s "$a/ZorvanBay.exe" "$a/ZorvanBaySetup.exe"; then
  echo "dist/ZorvanBay.exe and dist/ZorvanBaySetup.exe differ" >&2
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "PE headers of the two builds:" >&2
  diff <(x86_64-w64-mingw32-objdump -p "$a/ZorvanBay.exe" | sed 1,2d | head -n 40) \
    <(x86_64-w64-mingw32-objdump -p "$b/ZorvanBay.exe" | sed 1,2d | head -n 40) >&2 || true
fi

# SHA256SUMS names exactly the two files, relative to dist/, and their sums are right.
if [ "$(cut -c67- "$a/SHA256SUMS")" != $'ZorvanBay.exe\nZorvanBaySetup.exe' ]; then
  echo "dist/SHA256SUMS should list ZorvanBay.exe and ZorvanBaySetup.exe; it holds:" >&2
  cat "$a/SHA256SUMS" >&2
  failed=1
elif ! (cd "$a" && sha256sum --quiet -c SHA256SUMS >&2); then
  failed=1
fi
for file in ZorvanBay.exe ZorvanBaySetup.exe SHA256SUMS; do
  if [ "$(stat -c %Y "$b/$file")" != "$epoch" ]; then
    echo "dist/$file is dated $(stat -c %y "$b/$file"), not SOURCE_DATE_EPOCH ($epoch)" >&2
    failed=1
  fi
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "Two builds in different folders, at different times, gave the same files:"
cat "$a/SHA256SUMS"
