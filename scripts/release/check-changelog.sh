#!/usr/bin/env bash
# Usage: scripts/release/check-changelog.sh CHANGELOG [TAG]
# Checks that CHANGELOG (CHANGELOG.md) keeps the Keep a Changelog 1.1.0 form: "# Changelog", then
# the unreleased heading, "## [Unreleased]" or, once the next version is chosen,
# "## [MAJOR.MINOR.PATCH] - Unreleased", then one "## [MAJOR.MINOR.PATCH] - YYYY-MM-DD" heading per
# release, newest first, each version and date real and in order; under each, only the sections
# Added, Changed, Deprecated, Removed, Fixed and Security ("### Added"), each with at least one
# "- " entry. Where CHANGELOG lies at the top of a git repository that is not a shallow clone, the
# tags say what is released: each version it dates has its tag vMAJOR.MINOR.PATCH, and the version
# it heads Unreleased has none yet. With TAG (a pushed tag, as the release workflow gives it),
# also that TAG names a release, vX.Y.Z, and that CHANGELOG dates an entry for X.Y.Z: the release
# workflow refuses a tag without one. The heading forms, the tag form and the order of versions
# are scripts/lib/release-lib.sh's. Each problem is a line on stderr; the status is 1 when there is
# any. `make test` runs it without a TAG (changelog.form); tests/release/check_changelog_test.sh
# shows it failing.
set -euo pipefail
export LC_ALL=C

changelog=${1:?usage: $0 CHANGELOG [TAG]}
tag=${2:-}
[ -r "$changelog" ] || { echo "check-changelog: cannot read $changelog" >&2; exit 1; }
# shellcheck source=scripts/lib/release-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/release-lib.sh"

problems=0
problem() {
  echo "$changelog: $*" >&2
  problems=$((problems + 1))
}

n=0 previous='' previous_date='' section='' entries='' release='' sections=0 seen=" "
# The version the unreleased heading names, and each dated release with the line of its heading.
next='' dated=()
# end_section: the section just read had entries.
end_section() {
  if [ -n "$section" ] && [ "$entries" -eq 0 ]; then
    problem "line $n: \"### $section\" under $release has no entry (\"- ...\")"
  fi
}
# end_release: the release just read, but Unreleased, had a section.
end_release() {
  if [[ $release =~ ^[0-9] ]] && [ "$release" != "$next" ] && [ "$sections" -eq 0 ]; then
    problem "line $n: $release has no section (\"### Added\", ...)"
  fi
}
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  if [ "$n" -eq 1 ]; then
    [ "$line" = "# Changelog" ] || problem "line 1 is \"$line\", not \"# Changelog\""
    continue
  fi
  case $line in
    "## "*)
      end_section
      end_release
      section='' entries=0 sections=0
      if [ -z "$release" ]; then
        release=Unreleased
        if is_next_heading "$line"; then
          next=${BASH_REMATCH[1]} release=$next previous=$next seen+="$next "
        elif [ "$line" != "## [Unreleased]" ]; then
          problem "line $n: the first release heading is \"$line\", not \"## [Unreleased]\"" \
            "or \"## [MAJOR.MINOR.PATCH] - Unreleased\""
        fi
        continue
      fi
      if ! is_release_heading "$line"; then
        problem "line $n: \"$line\" is not \"## [MAJOR.MINOR.PATCH] - YYYY-MM-DD\""
        release="(line $n)"
        continue
      fi
      release=${BASH_REMATCH[1]}
      date=${BASH_REMATCH[5]}
      [ "$(date -u -d "$date" +%F 2>/dev/null)" = "$date" ] ||
        problem "line $n: $date, the date of $release, is no date"
      [[ $seen != *" $release "* ]] || problem "line $n: $release has a second entry"
      seen+="$release "
      dated+=("$n $release $date")
      if [ -n "$previous" ]; then
        # Newest first: each release lower than the one above it, and no later.
        highest=$(printf '%s\n%s\n' "$previous" "$release" | releases_highest_first | head -n 1)
        [ "$highest" = "$previous" ] && [ "$previous" != "$release" ] ||
          problem "line $n: $release comes after $previous, but releases go newest first"
        [ -z "$previous_date" ] || [[ ! $date > $previous_date ]] ||
          problem "line $n: $release is dated $date, after $previous ($previous_date) above it"
      fi
      previous=$release previous_date=$date
      ;;
    "### "*)
      end_section
      section=${line#"### "} entries=0 sections=$((sections + 1))
      case $section in
        Added | Changed | Deprecated | Removed | Fixed | Security) ;;
        *) problem "line $n: \"$line\": a section is Added, Changed, Deprecated, Removed, Fixed" \
          "or Security" ;;
      esac
      [ -n "$release" ] || problem "line $n: \"$line\" comes before any release heading"
      ;;
    "- "*)
      entries=$((entries + 1))
      ;;
  esac
done <"$changelog"
end_section
end_release
[ -n "$release" ] || problem "no \"## [Unreleased]\" heading"

# What is released is what is tagged. A shallow clone, an export or a tarball has no tags to go by.
tags_checked=''
folder=$(dirname "$changelog")
if ! source_state "$folder" >/dev/null; then
  tags_checked="not in a git repository of its own: which releases are tagged is not checked"
elif [ "$(git -C "$folder" rev-parse --is-shallow-repository)" = true ]; then
  tags_checked="a shallow clone: which releases are tagged is not checked"
else
  tags=" $(git -C "$folder" tag --list 'v*' | releases_highest_first | tr '\n' ' ')"
  for entry in ${dated[@]+"${dated[@]}"}; do
    read -r line version date <<<"$entry"
    [[ $tags == *" v$version "* ]] ||
      problem "line $line: $version is dated $date, but no tag v$version exists, so it is no" \
        "release: tag the commit that released it, or head it \"## [$version] - Unreleased\"" \
        "until it is released (a clone without its tags: git fetch --tags)"
  done
  if [ -n "$next" ] && [[ $tags == *" v$next "* ]]; then
    problem "$next is headed Unreleased, but the tag v$next exists: date its entry" \
      "(\"## [$next] - YYYY-MM-DD\") and head what comes after it \"## [Unreleased]\""
  fi
  tags_checked="each release it dates is tagged"
fi

if [ -n "$tag" ]; then
  if ! is_release_tag "$tag"; then
    problem "the tag $tag is not a release tag, vMAJOR.MINOR.PATCH"
  elif [ "${tag#v}" = "$next" ]; then
    problem "the entry for $next is still headed Unreleased, so the tag $tag is not released:" \
      "date it, \"## [$next] - YYYY-MM-DD\", and tag the commit that has it"
  elif [[ $seen != *" ${tag#v} "* ]]; then
    problem "no entry for ${tag#v}, so the tag $tag is not released: add" \
      "\"## [${tag#v}] - YYYY-MM-DD\" with what changed, and tag the commit that has it"
  fi
fi
if [ "$problems" -ne 0 ]; then
  exit 1
fi
if [ -n "$tag" ]; then
  echo "$changelog has an entry for ${tag#v}, the tag $tag; $tags_checked"
else
  echo "$changelog keeps the Keep a Changelog form; $tags_checked"
fi
