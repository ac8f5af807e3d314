#!/usr/bin/env bash
# Usage: tests/release/check_changelog_test.sh CHECK_CHANGELOG
# scripts/release/check-changelog.sh (CHECK_CHANGELOG) on small changelogs made here: a good one
# passes, with and without a tag it has an entry for, and with its unreleased heading naming the
# next version; a tag with no entry or only an unreleased one, a tag that names no release, and each
# break of the Keep a Changelog form fail, naming the problem. Then in a git repository: a release
# it dates with no tag, and a version it heads Unreleased that is tagged, fail, naming the version;
# with every tag there, and in a shallow clone (which has none to go by), it passes. Registered as a
# CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_CHANGELOG}
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work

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

# changelog NAME STATUS PATTERN TEXT [TAG]: the check of TEXT (with TAG) ends with STATUS and
# prints a line matching PATTERN (grep -E).
changelog() {
  printf '%s\n' "$4" >"$work/CHANGELOG.md"
  expect "$1" "$2" "$3" bash "$check" "$work/CHANGELOG.md" ${5:+"$5"}
}
# broken NAME SED PATTERN [TAG]: the good changelog changed by the sed script SED fails so.
broken() {
  changelog "$1" 1 "$3" "$(sed "$2" <<<"$good")" "${4:-}"
}

changelog "the form" 0 "keeps the Keep a Changelog form" "$good"
changelog "a tag with an entry" 0 "has an entry for 1.10.0, the tag v1.10.0" "$good" v1.10.0
changelog "an older release's tag" 0 "has an entry for 0.1.0" "$good" v0.1.0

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

# The unreleased heading naming the version it is headed for.
next='s/^## \[Unreleased\]$/## [1.11.0] - Unreleased/'
changelog "the next version named" 0 "keeps the Keep a Changelog form" "$(sed "$next" <<<"$good")"
changelog "the next version, with nothing under it yet" 0 "keeps the Keep a Changelog form" \
  "$(sed 's/^## \[Unreleased\]$/## [2.0.0] - Unreleased/' <<<"$good")"
broken "the next version tagged before its date" "$next" \
  'the entry for 1.11.0 is still headed Unreleased, so the tag v1.11.0 is not released: date it' \
  v1.11.0
broken "the next version lower than a release" 's/^## \[Unreleased\]$/## [1.9.3] - Unreleased/' \
  "line 7: 1.10.0 comes after 1.9.3, but releases go newest first"
broken "the next version a release already has" \
  's/^## \[Unreleased\]$/## [1.10.0] - Unreleased/' "line 7: 1.10.0 has a second entry"
broken "an unreleased heading below a release" \
  's/^## \[1.9.2\] - 2027-03-01$/## [1.9.2] - Unreleased/' \
  'line 17: "## \[1.9.2\] - Unreleased" is not "## \[MAJOR.MINOR.PATCH\] - YYYY-MM-DD"'

# In a repository, the tags say what is released.
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.com GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
repo=$work/repo
git init -q "$repo"
printf '%s\n' "$good" >"$repo/CHANGELOG.md"
git -C "$repo" add CHANGELOG.md && git -C "$repo" commit -q -m changelog
# in_repo NAME STATUS PATTERN [DIR]: the check of DIR's (the repository's) CHANGELOG.md.
in_repo() {
  expect "$1" "$2" "$3" bash "$check" "${4:-$repo}/CHANGELOG.md"
}
in_repo "no tags at all" 1 'line 7: 1.10.0 is dated 2027-03-01, but no tag v1.10.0 exists'
git -C "$repo" tag v0.1.0 && git -C "$repo" tag -a v1.10.0 -m 1.10.0 && git -C "$repo" tag v1.9.2-rc.1
in_repo "a release without its tag" 1 \
  '^[^ ]*: line 17: 1.9.2 is dated 2027-03-01, but no tag v1.9.2 exists, so it is no release'
git -C "$repo" tag v1.9.2
in_repo "every release tagged" 0 'keeps the Keep a Changelog form; each release it dates is tagged'
sed -i "$next" "$repo/CHANGELOG.md" && git -C "$repo" commit -q -am next
in_repo "the next version, untagged" 0 "each release it dates is tagged"
git -C "$repo" tag v1.11.0
in_repo "the next version, tagged" 1 '1.11.0 is headed Unreleased, but the tag v1.11.0 exists'
git -C "$repo" tag -d v1.9.2 >/dev/null
git clone -q --depth 1 "file://$repo" "$work/shallow"
in_repo "a shallow clone" 0 "a shallow clone: which releases are tagged is not checked" \
  "$work/shallow"

expect_done "check-changelog.sh passes a good changelog and fails on each break"
