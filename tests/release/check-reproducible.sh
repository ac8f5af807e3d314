#!/usr/bin/env bash
# Usage: tests/release/check-reproducible.sh [SOURCE_DIR]
# Builds the release files twice with `make`, from two copies of the source tree at different
# absolute paths, at different times (the second build starts seconds after the first), in
# different time zones and locales, and fails unless both give byte-identical files, with a
# SHA256SUMS that checks out. The first build has no SOURCE_DATE_EPOCH, so its clock shows through
# anything time-based (the compiler's __DATE__, the linker's PE timestamp); the second has one, and
# its files must carry it as modification time. The two build records (BUILDINFO.txt) must be the
# same but for that one setting, and name the source's commit, state and version; the SBOMs the
# same but for their time and serial number, and the first made again with the second's
# SOURCE_DATE_EPOCH the same bytes as the second. Where bytes differ, diffoscope shows where. Only
# the launcher is built (WIN_TARGETS=ZorvanBay). Registered as a CTest test; takes about half a
# minute.
set -euo pipefail

source=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
epoch=1700000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run from inside another make (make test), this must not join that make's job server.
unset MAKEFLAGS MFLAGS MAKELEVEL

# Two copies of the working tree as it is, uncommitted changes included, without build output, at
# paths of different lengths, so nothing may depend on where the source lies. In a git clone each
# copy is a clone at the same commit with the working tree laid over it, so both builds see the
# source's commit and whether it is dirty, as the record must tell; otherwise plain copies.
trees=("$work/a/zb" "$work/second-tree/at/a/longer/path/zorvan-bay")
# shellcheck source=scripts/lib/release-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/release-lib.sh"
git=no
if state=$(source_state "$source"); then
  git=yes
  read -r commit dirty <<<"$state"
fi
for tree in "${trees[@]}"; do
  mkdir -p "$tree"
  if [ "$git" = yes ]; then
    git clone --quiet --no-checkout "$source" "$tree"
    git -C "$tree" checkout --quiet --detach "$commit"
    # Files deleted in the working tree are gone from the copy too.
    git -C "$source" ls-files -z --deleted | (cd "$tree" && xargs -0 -r rm -f --)
  fi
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
# differs FILE [FILTER]: whether dist/FILE differs between the builds (after FILTER, a sed script),
# showing where when it does: diffoscope's report, or the first differing bytes without it.
differs() {
  local left=$a/$1 right=$b/$1
  if [ -n "${2:-}" ]; then
    sed "$2" "$a/$1" >"$work/a.$1" && sed "$2" "$b/$1" >"$work/b.$1"
    left=$work/a.$1 right=$work/b.$1
  fi
  cmp -s "$left" "$right" && return 1
  echo "dist/$1 differs between the two builds:" >&2
  if command -v diffoscope >/dev/null; then
    diffoscope --no-progress --text - --max-text-report-size 20000 "$left" "$right" >&2 || true
  else
    echo "(the first differing bytes, offset and octal; install diffoscope to see more)" >&2
    cmp -l "$left" "$right" 2>&1 | head -n 8 >&2 || true
  fi
}
# The setup file is checked against ZorvanBay.exe in each build below.
for file in ZorvanBay.exe THIRD-PARTY-NOTICES.txt; do
  if differs "$file"; then
    failed=1
  fi
done
# The records: the same, but for SOURCE_DATE_EPOCH, and so in SHA256SUMS, for the record's sum.
if differs BUILDINFO.txt '/^Source-Date-Epoch: /d'; then
  failed=1
fi
# The SBOMs: the first has no time, the second SOURCE_DATE_EPOCH's, and so each its own serial
# number; but for those, the same. The first tree's SBOM made again with that SOURCE_DATE_EPOCH
# is byte for byte the second's.
if differs ZorvanBay.cdx.json '/^  "serialNumber": /d; /^    "timestamp": /d'; then
  failed=1
fi
mkdir "$work/again"
cp "$a/ZorvanBay.exe" "$work/again/"
SOURCE_DATE_EPOCH=$epoch "${trees[0]}/scripts/release/sbom.sh" "${trees[0]}" \
  "${trees[0]}/build/win/ZorvanBay.map" "$work/again"
if ! cmp -s "$work/again/ZorvanBay.cdx.json" "$b/ZorvanBay.cdx.json"; then
  echo "the SBOM made again with the same SOURCE_DATE_EPOCH differs from the second build's:" >&2
  diff "$work/again/ZorvanBay.cdx.json" "$b/ZorvanBay.cdx.json" >&2 || true
  failed=1
fi
if [ "$(jq -r .metadata.timestamp "$b/ZorvanBay.cdx.json")" != \
  "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)" ]; then
  echo "the second build's SBOM is not dated SOURCE_DATE_EPOCH ($epoch)" >&2
  failed=1
fi
if differs SHA256SUMS '/  BUILDINFO\.txt$/d; /  ZorvanBay\.cdx\.json$/d'; then
  failed=1
fi
for dist in "$a" "$b"; do
  if ! cmp -s "$dist/ZorvanBay.exe" "$dist/ZorvanBaySetup.exe"; then
    echo "${dist#"$work"/}: ZorvanBay.exe and ZorvanBaySetup.exe differ" >&2
    failed=1
  fi
done

# record_field DIST NAME: a field of the build record in DIST.
record_field() {
  sed -n "s/^$2: //p" "$1/BUILDINFO.txt"
}
expect_field() { # expect_field DIST NAME VALUE
  local got
  got=$(record_field "$1" "$2")
  if [ "$got" != "$3" ]; then
    echo "${1#"$work"/}/BUILDINFO.txt says \"$2: $got\", not \"$3\"" >&2
    failed=1
  fi
}
expect_field "$a" Version "$("$source/scripts/release/version.sh" "$source")"
expect_field "$a" Source-Date-Epoch unset
expect_field "$b" Source-Date-Epoch "$epoch"
if [ "$git" = yes ]; then
  expect_field "$a" Source-Commit "$commit"
  expect_field "$a" Source-Dirty "$dirty"
else
  expect_field "$a" Source-Commit unknown
fi
# The record's sums are those of the files beside it.
recorded=$(sed -n '/^Checksums-Sha256:$/,$s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' \
  "$a/BUILDINFO.txt")
if [ "$recorded" != "$(cd "$a" && sha256sum ZorvanBay.exe ZorvanBaySetup.exe \
  THIRD-PARTY-NOTICES.txt | LC_ALL=C sort -k2)" ]; then
  echo "BUILDINFO.txt's sums are not those of the release files:" >&2
  echo "$recorded" >&2
  failed=1
fi

# SHA256SUMS names exactly the release files, relative to dist/, and their sums are right.
listed=$'BUILDINFO.txt\nTHIRD-PARTY-NOTICES.txt\nZorvanBay.cdx.json\nZorvanBay.exe\nZorvanBaySetup.exe'
if [ "$(cut -c67- "$a/SHA256SUMS")" != "$listed" ]; then
  echo "dist/SHA256SUMS should list ${listed//$'\n'/, }; it holds:" >&2
  cat "$a/SHA256SUMS" >&2
  failed=1
elif ! (cd "$a" && sha256sum --quiet -c SHA256SUMS >&2); then
  failed=1
fi
for file in $listed SHA256SUMS; do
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
