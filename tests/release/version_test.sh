#!/usr/bin/env bash
# Usage: tests/release/version_test.sh VERSION_SH
# scripts/release/version.sh (VERSION_SH) on a small git repository made here, step by step: no tag,
# a release tag, tags that name no release, commits after a tag, two tags on one commit, changes
# not committed, a shallow clone, and a folder that is no repository of its own. Each step's
# version is written out literally. Registered as a CTest test.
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
mkdir "$repo/sub"
expect "a folder inside a repository" "$repo/sub" "0.0.0-dev+unknown"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "version.sh gave each step's version"
