#!/usr/bin/env bash
# Usage: scripts/release/version.sh [SOURCE_DIR]
# Prints the version of the source in SOURCE_DIR (default: this repository), a SemVer 2.0 version,
# for BUILDINFO.txt's `Version:` line and the SBOM (scripts/release/buildinfo.sh,
# scripts/release/sbom.sh):
#
#   1.4.2                        the commit is tagged v1.4.2: a release
#   1.4.3-dev.5+g0123456789ab    5 commits after the tag v1.4.2, at commit 0123456789ab
#   1.5.0-dev.5+g0123456789ab    the same, with CHANGELOG.md headed "## [1.5.0] - Unreleased"
#   1.0.0-dev.212+g0123456789ab  no v tag behind the commit (none made yet, or a clone without its
#                                tags), CHANGELOG.md headed for 1.0.0: 212 commits in all
#   1.0.0-dev+g0123456789ab      a shallow clone, which can't count commits, of an untagged commit
#   1.0.0-dev+unknown            not a git repository of its own (a source tarball)
#   0.0.0-dev...                 as above, where CHANGELOG.md names no version to go by
#
# Where the tags leave off, CHANGELOG.md says what comes next: the version its unreleased heading
# names, else the patch after the newest release it dates (scripts/lib/release-lib.sh); the higher
# of that and the patch after the nearest tag is the version the source is on the way to. `+dirty`
# (or `.dirty` after the commit) is added when the tree holds changes the commit lacks. Under
# SemVer's order a build between two releases sorts after the first and before the next, and builds
# on one line of history, counted alike, sort by their count of commits; the commit after "+" says
# exactly which source it was. Only tags of the form vMAJOR.MINOR.PATCH count; the highest wins
# where a commit has more than one.
set -euo pipefail
export LC_ALL=C

source_dir=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
# shellcheck source=scripts/lib/release-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/release-lib.sh"
planned=$(changelog_next_version "$source_dir/CHANGELOG.md")

if ! state=$(source_state "$source_dir"); then
  echo "${planned:-0.0.0}-dev+unknown"
  exit 0
fi
read -r commit dirty <<<"$state"
commit=${commit:0:12}
git=(git -C "$source_dir")

# release_tags ARG...: the tags `git tag ARG...` lists that name a release, highest first.
release_tags() {
  "${git[@]}" tag --list 'v*' "$@" | releases_highest_first
}

tag=$(release_tags --points-at HEAD | head -n 1)
if [ -n "$tag" ]; then
  [ "$dirty" = no ] || tag+=+dirty
  echo "${tag#v}"
  exit 0
fi

# The nearest release behind the commit, by the count of commits since it. A shallow clone has
# neither the tags behind the commit nor the commits to count.
shallow=$("${git[@]}" rev-parse --is-shallow-repository)
base=0.0.0 count='' best=''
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
if [ -n "$planned" ]; then
  base=$(printf '%s\n' "$base" "$planned" | releases_highest_first | head -n 1)
fi
[ "$dirty" = no ] || commit+=.dirty
echo "$base-dev$count+g$commit"
