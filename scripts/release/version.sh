#!/usr/bin/env bash
# Usage: scripts/release/version.sh [SOURCE_DIR]
# Prints the version of the source in SOURCE_DIR (default: this repository), a SemVer 2.0 version,
# for BUILDINFO.txt's `Version:` line and the SBOM (scripts/release/buildinfo.sh,
# scripts/release/sbom.sh):
#
#   1.4.2                        the commit is tagged v1.4.2: a release
#   1.4.3-dev.5+g0123456789ab    5 commits after the tag v1.4.2, at commit 0123456789ab
#   0.0.0-dev.212+g0123456789ab  no v tag behind the commit: 212 commits in all
#   0.0.0-dev+g0123456789ab      a shallow clone, which can't count commits, of an untagged commit
#   0.0.0-dev+unknown            not a git repository of its own
#
# `+dirty` (or `.dirty` after the commit) is added when the tree holds changes the commit lacks.
# Under SemVer's order a build between two releases sorts after the first and before the next,
# whichever comes next, and builds on one line of history sort by their count of commits; the
# commit after "+" says exactly which source it was. Only tags of the form vMAJOR.MINOR.PATCH
# count; the highest wins where a commit has more than one.
set -euo pipefail
export LC_ALL=C

source_dir=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
git=(git -C "$source_dir")

# Only a repository whose top is the source folder counts, not one the folder happens to lie in.
if [ "$("${git[@]}" rev-parse --show-toplevel 2>/dev/null)" != "$source_dir" ]; then
  echo "0.0.0-dev+unknown"
  exit 0
fi
commit=$("${git[@]}" rev-parse --short=12 HEAD)
dirty=
[ -z "$("${git[@]}" status --porcelain --untracked-files=normal)" ] || dirty=dirty

# release_tags ARG...: the tags `git tag ARG...` lists that name a release, highest first.
release_tags() {
  "${git[@]}" tag --list 'v*' "$@" | grep -E '^v(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$' |
    sort -t. -k1.2,1nr -k2,2nr -k3,3nr || true
}

tag=$(release_tags --points-at HEAD | head -n 1)
if [ -n "$tag" ]; then
  echo "${tag#v}${dirty:++dirty}"
  exit 0
fi

# The nearest release behind the commit, by the count of commits since it. A shallow clone has
# neither the tags behind the commit nor the commits to count.
shallow=$("${git[@]}" rev-parse --is-shallow-repository)
base=0.0.0 count= best=
[ "$shallow" = true ] || while IFS= read -r tag; do
  n=$("${git[@]}" rev-list --count "$tag..HEAD")
  if [ -z "$best" ] || [ "$n" -lt "$best" ]; then
    best=$n base=${tag#v}
  fi
done < <(release_tags --merged HEAD)
if [ -n "$best" ]; then
  IFS=. read -r major minor patch <<<"$base"
  base=$major.$minor.$((patch + 1)) count=.$best
elif [ "$shallow" != true ]; then
  count=.$("${git[@]}" rev-list --count HEAD)
fi
echo "$base-dev$count+g$commit${dirty:+.dirty}"
