#!/usr/bin/env bash
# Usage: tests/release/version_test.sh VERSION_SH
# scripts/release/version.sh (VERSION_SH) on a small git repository made here, step by step: no tag,
# a release tag, tags that name no release, commits after a tag, two tags on one commit, changes not
# committed, a shallow clone, the repository reached through a symbolic link, and a folder that is
# no repository of its own; then, with a CHANGELOG.md, the version it is on the way to where the
# tags leave off: a repository without tags, its shallow clone, a source tarball, and tags beside a
# CHANGELOG that names a higher or a lower version. Each step's version is written out literally.
# Registered as a CTest test.
set -euo pipefail

version_sh=${1:?usage: $0 VERSION_SH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.com GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
git init -q "$repo"
git -C "$repo" commit -q --allow-empty -m one
git -C "$repo" commit -q --allow-empty -m two

failures=0
# expect WHAT DIR VERSION: version.sh run on DIR prints VERSION; "<c>" in it stands for DIR's
# commit, abbreviated to 12.
expect() {
  local commit want got
  commit=$(git -C "$2" rev-parse --short=12 HEAD 2>/dev/null || true)
  want=${3//<c>/$commit}
  got=$(bash "$version_sh" "$2" 2>&1) || got="(failed) $got"
  if [ "$got" != "$want" ]; then
    echo "FAIL ($1): wanted $want, got $got" >&2
    failures=$((failures + 1))
  fi
}

expect "no tag: the count of commits" "$repo" "0.0.0-dev.2+g<c>"
git -C "$repo" tag v1.2 && git -C "$repo" tag v1.2.0-rc.1 && git -C "$repo" tag release-1
expect "tags that name no release" "$repo" "0.0.0-dev.2+g<c>"
git -C "$repo" tag -a v1.2.0 -m "the release"
expect "an annotated release tag" "$repo" "1.2.0"
git -C "$repo" tag v1.10.0
expect "two release tags: the higher, by number" "$repo" "1.10.0"
touch "$repo/new-file"
expect "a tagged commit, changed" "$repo" "1.10.0+dirty"
rm "$repo/new-file"
git -C "$repo" commit -q --allow-empty -m three
git -C "$repo" commit -q --allow-empty -m four
expect "two commits after the tag" "$repo" "1.10.1-dev.2+g<c>"
echo change >"$repo/file" && git -C "$repo" add file
expect "after the tag, changed" "$repo" "1.10.1-dev.2+g<c>.dirty"
git -C "$repo" commit -q -m five
git -C "$repo" tag v2.0.0 HEAD~1
expect "the nearest tag, not the highest" "$repo" "2.0.1-dev.1+g<c>"
git clone -q --depth 1 "file://$repo" "$work/shallow"
expect "a shallow clone" "$work/shallow" "0.0.0-dev+g<c>"
git -C "$repo" tag v2.1.0
git clone -q --depth 1 --branch v2.1.0 "file://$repo" "$work/shallow-tag" 2>/dev/null
expect "a shallow clone of the tag" "$work/shallow-tag" "2.1.0"
ln -s "$repo" "$work/link"
expect "the repository through a symbolic link" "$work/link" "2.1.0"
mkdir "$repo/sub"
expect "a folder inside a repository" "$repo/sub" "0.0.0-dev+unknown"

# headed DIR HEADING...: DIR's CHANGELOG.md with these release headings, each with an entry.
headed() {
  local dir=$1 heading
  shift
  {
    printf '# Changelog\n'
    for heading in "$@"; do
      printf '\n%s\n\n### Added\n\n- Something.\n' "$heading"
    done
  } >"$dir/CHANGELOG.md"
}
planned=$work/planned
git init -q "$planned"
headed "$planned" "## [1.0.0] - Unreleased"
git -C "$planned" add CHANGELOG.md && git -C "$planned" commit -q -m one
git -C "$planned" commit -q --allow-empty -m two
git -C "$planned" commit -q --allow-empty -m three
expect "no tag, the CHANGELOG headed for 1.0.0" "$planned" "1.0.0-dev.3+g<c>"
git clone -q --depth 1 "file://$planned" "$work/planned-shallow"
expect "its shallow clone" "$work/planned-shallow" "1.0.0-dev+g<c>"
mkdir "$work/tarball" && git -C "$planned" archive HEAD | tar -C "$work/tarball" -xf -
expect "a source tarball" "$work/tarball" "1.0.0-dev+unknown"
headed "$work/tarball" "## [Unreleased]" "## [1.10.0] - 2027-03-01" "## [1.9.0] - 2027-02-01"
expect "a tarball, the CHANGELOG naming no next version" "$work/tarball" "1.10.1-dev+unknown"
headed "$work/tarball" "## [Unreleased]"
expect "a tarball, the CHANGELOG naming no version" "$work/tarball" "0.0.0-dev+unknown"
git -C "$planned" tag v1.0.0 HEAD~1
headed "$planned" "## [2.0.0] - Unreleased" "## [1.0.0] - 2027-03-01"
git -C "$planned" commit -q -am four
expect "after a tag, the CHANGELOG headed higher" "$planned" "2.0.0-dev.2+g<c>"
headed "$planned" "## [1.0.0] - Unreleased"
git -C "$planned" commit -q -am five
expect "after a tag, the CHANGELOG headed no higher" "$planned" "1.0.1-dev.3+g<c>"
git -C "$planned" tag v1.0.1
expect "a tag, whatever the CHANGELOG says" "$planned" "1.0.1"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "version.sh gave each step's version"
