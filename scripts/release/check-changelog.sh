#!/usr/bin/env bash
# Usage: scripts/release/check-changelog.sh CHANGELOG [TAG]
# Checks that CHANGELOG (CHANGELOG.md) keeps the Keep a Changelog 1.1.0 form: "# Changelog", then
# "## [Unreleased]", then one "## [MAJOR.MINOR.PATCH] - YYYY-MM-DD" heading per release, newest
# first, each version and date real and in order; under each, only the sections Added, Changed,
# Deprecated, Removed, Fixed and Security ("### Added"), each with at least one "- " entry. With
# TAG (a pushed tag, as the release workflow gives it), also that TAG names a release, vX.Y.Z, and
# that CHANGELOG has an entry for X.Y.Z: the release workflow refuses a tag without one. Each
# problem is a line on stderr; the status is 1 when there is any. `make test` runs it without a
# TAG (changelog.form); tests/release/check_changelog_test.sh shows it failing.
set -euo pipefail
export LC_ALL=C

changelog=${1:?usage: $0 CHANGELOG [TAG]}
tag=${2:-}
[ -r "$changelog" ] || { echo "check-changelog: cannot read $changelog" >&2; exit 1; }

problems=0
problem() {
  echo "$changelog: $*" >&2
  problems=$((problems + 1))
}

semver='(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)'
n=0 previous= previous_date= section= entries= release= sections=0 seen=" "
# end_section: the section just read had entries.
end_section() {
  if [ -n "$section" ] && [ "$entries" -eq 0 ]; then
    problem "line $n: \"### $section\" under $release has no entry (\"- ...\")"
  fi
}
# end_release: the release just read, but Unreleased, had a section.
end_release() {
  if [[ $release =~ ^[0-9] ]] && [ "$sections" -eq 0 ]; then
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
      section= entries=0 sections=0
      if [ -z "$release" ]; then
        [ "$line" = "## [Unreleased]" ] ||
          problem "line $n: the first release heading is \"$line\", not \"## [Unreleased]\""
        release=Unreleased
        continue
      fi
      if ! [[ $line =~ ^##\ \[($semver)\]\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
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
      if [ -n "$previous" ]; then
        # Newest first: each release lower than the one above it, and no later.
        highest=$(printf '%s\n%s\n' "$previous" "$release" | sort -t. -k1,1n -k2,2n -k3,3n |
          tail -n 1)
        [ "$highest" = "$previous" ] && [ "$previous" != "$release" ] ||
          problem "line $n: $release comes after $previous, but releases go newest first"
        [[ ! $date > $previous_date ]] ||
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

if [ -n "$tag" ]; then
  if ! [[ $tag =~ ^v($semver)$ ]]; then
    problem "the tag $tag is not a release tag, vMAJOR.MINOR.PATCH"
  elif [[ $seen != *" ${tag#v} "* ]]; then
    problem "no entry for ${tag#v}, so the tag $tag is not released: add" \
      "\"## [${tag#v}] - YYYY-MM-DD\" with what changed, and tag the commit that has it"
  fi
fi
if [ "$problems" -ne 0 ]; then
  exit 1
fi
if [ -n "$tag" ]; then
  echo "$changelog has an entry for ${tag#v}, the tag $tag"
else
  echo "$changelog keeps the Keep a Changelog form"
fi
