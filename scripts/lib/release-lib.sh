# Sourced, not run: what the release scripts share about the source and its version.
# shellcheck shell=bash
# Its users:
#   scripts/release/version.sh           the version of a build (source_state, the release tags,
#                                        the sort, changelog_next_version)
#   scripts/release/check-changelog.sh   CHANGELOG.md's form and its releases against the tags
#                                        (the headings, the release tags, the sort)
#   scripts/release/buildinfo.sh         BUILDINFO.txt's Source-Commit and Source-Dirty
#                                        (source_state)
#   tests/release/check-reproducible.sh  the same, for the copies it builds (source_state)
#   scripts/dev/test-debian.sh           the commit it runs, and whether the tree held more
#                                        (source_state)
# It sets no shell options: it runs under those of the script that sources it.

# A release's version, MAJOR.MINOR.PATCH with no leading zeros (SemVer 2.0 without pre-release or
# build parts), as an extended regular expression of three groups; a release tag is "v" and that.
release_version='(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)'

# CHANGELOG.md's release headings. is_release_heading LINE: whether LINE is a release's,
# "## [MAJOR.MINOR.PATCH] - YYYY-MM-DD", leaving the version in BASH_REMATCH[1], its three numbers
# in [2] to [4] and the date in [5]. is_next_heading LINE: whether LINE is the unreleased heading
# that names the version it is headed for, "## [MAJOR.MINOR.PATCH] - Unreleased" (the first
# heading, else the plain "## [Unreleased]"), leaving it likewise in BASH_REMATCH[1] to [4].
is_release_heading() {
  [[ $1 =~ ^##\ \[($release_version)\]\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]
}
is_next_heading() {
  [[ $1 =~ ^##\ \[($release_version)\]\ -\ Unreleased$ ]]
}

# is_release_tag TAG: whether TAG names a release, vMAJOR.MINOR.PATCH.
is_release_tag() {
  [[ $1 =~ ^v$release_version$ ]]
}

# releases_highest_first: of the lines on stdin, those that are a release's version (1.4.2) or
# tag (v1.4.2), highest first by SemVer's order: by number, MAJOR, then MINOR, then PATCH.
releases_highest_first() {
  grep -E "^v?$release_version\$" |
    awk '{ v = $0; sub(/^v/, "", v); split(v, n, "."); print n[1], n[2], n[3], $0 }' |
    LC_ALL=C sort -k1,1nr -k2,2nr -k3,3nr -k4,4 | cut -d' ' -f4 || true
}

# source_state DIR: "COMMIT yes" or "COMMIT no" for the git repository whose top is DIR: the full
# commit checked out, and whether the tree holds anything that commit lacks (a change to a tracked
# file, or a file git tracks not and ignores not; build/ and dist/ are ignored). Status 1, printing
# nothing, when DIR is not the top of a repository: an export or a source tarball, or a folder
# that lies inside some other repository, whose commit says nothing of it.
source_state() {
  local dir top commit
  dir=$(cd "$1" && pwd -P) || return 1
  top=$(git -C "$dir" rev-parse --show-toplevel 2>/dev/null) || return 1
  [ "$(cd "$top" && pwd -P)" = "$dir" ] || return 1
  commit=$(git -C "$dir" rev-parse HEAD 2>/dev/null) || return 1
  if [ -n "$(git -C "$dir" status --porcelain --untracked-files=normal)" ]; then
    echo "$commit yes"
  else
    echo "$commit no"
  fi
}

# changelog_next_version CHANGELOG: the version the source is on the way to, as CHANGELOG (Keep a
# Changelog's form, scripts/release/check-changelog.sh) tells it, for a build that has no release
# tag to go by: the version the unreleased heading names ("## [1.1.0] - Unreleased"); else the patch
# after the newest release the CHANGELOG dates; else nothing. Prints nothing for a missing file.
changelog_next_version() {
  local line
  [ -r "$1" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    if is_next_heading "$line"; then
      echo "${BASH_REMATCH[1]}"
      return 0
    elif is_release_heading "$line"; then
      echo "${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.$((BASH_REMATCH[4] + 1))"
      return 0
    fi
  done <"$1"
}
