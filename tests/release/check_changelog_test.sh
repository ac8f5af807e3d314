#!/usr/bin/env bash
# Usage: tests/release/check_changelog_test.sh CHECK_CHANGELOG
# scripts/release/check-changelog.sh (CHECK_CHANGELOG) on small changelogs made here: a good one
# passes, with and without a tag it has an entry for; a tag with no entry, a tag that names no
# release, and each break of the Keep a Changelog form fail, naming the problem. Registered as a
# CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_CHANGELOG}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

good='# Changelog

Notes.

## [Unreleased]

## [1.10.0] - 2027-03-01

### Added

- A thing.

### Fixed

- Another.

## [1.9.2] - 2027-03-01

### Security

- A fix.

## [0.1.0] - 2026-12-14

### Added

- The first.'

failures=0
# expect NAME STATUS PATTERN TEXT [TAG]: the check of TEXT (with TAG) ends with STATUS and prints
# a line matching PATTERN (grep -E).
expect() {
  local status=0 output
  printf '%s\n' "$4" >"$work/CHANGELOG.md"
  output=$(bash "$check" "$work/CHANGELOG.md" ${5:+"$5"} 2>&1) || status=$?
  if [ "$status" -ne "$2" ] || ! grep -qE -- "$3" <<<"$output"; then
    echo "FAIL ($1): wanted status $2 and a line matching /$3/; got status $status:" >&2
    sed 's/^/  /' <<<"$output" >&2
    failures=$((failures + 1))
  fi
}
# broken NAME SED PATTERN [TAG]: the good changelog changed by the sed script SED fails so.
broken() {
  expect "$1" 1 "$3" "$(sed "$2" <<<"$good")" "${4:-}"
}

expect "the form" 0 "keeps the Keep a Changelog form" "$good"
expect "a tag with an entry" 0 "has an entry for 1.10.0, the tag v1.10.0" "$good" v1.10.0
expect "an older release's tag" 0 "has an entry for 0.1.0" "$good" v0.1.0

broken "a tag with no entry" "" \
  'no entry for 1.11.0, so the tag v1.11.0 is not released: add "## \[1.11.0\] - YYYY-MM-DD"' \
  v1.11.0
broken "a tag only Unreleased covers" "" "no entry for 1.10.1" v1.10.1
broken "a tag without its patch number" "" "the tag v1.10 is not a release tag" v1.10
broken "a tag with a pre-release" "" "the tag v1.10.0-rc.1 is not a release tag" v1.10.0-rc.1
broken "a tag of another form" "" "the tag 1.10.0 is not a release tag" 1.10.0
broken "another title" "1s/.*/# Changes/" 'line 1 is "# Changes", not "# Changelog"'
broken "no Unreleased" "/^## \[Unreleased\]$/d" \
  'the first release heading is "## \[1.10.0\] - 2027-03-01", not "## \[Unreleased\]"'
broken "a release without a date" "s/^## \[1.9.2\] - .*/## [1.9.2]/" \
  'line 17: "## \[1.9.2\]" is not "## \[MAJOR.MINOR.PATCH\] - YYYY-MM-DD"'
broken "a date that is no date" "s/2026-12-14/2026-13-14/" "2026-13-14, the date of 0.1.0, is no date"
broken "releases out of order" "s/1.9.2/1.11.0/" "1.11.0 comes after 1.10.0, but releases go newest"
broken "a version twice" "s/1.9.2/1.10.0/" "1.10.0 has a second entry"
broken "dates out of order" "s/2026-12-14/2027-04-01/" \
  "0.1.0 is dated 2027-04-01, after 1.9.2 \(2027-03-01\) above it"
broken "a section Keep a Changelog lacks" "s/^### Fixed/### Improved/" \
  '"### Improved": a section is Added, Changed, Deprecated, Removed, Fixed or Security'
broken "a section with no entry" "/^- Another.$/d" '"### Fixed" under 1.10.0 has no entry'
broken "a release with no section" "/^### Security$/d; /^- A fix.$/d" "1.9.2 has no section"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "check-changelog.sh passes a good changelog and fails on each break"
