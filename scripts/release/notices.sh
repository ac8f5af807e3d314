#!/usr/bin/env bash
# Usage: scripts/release/notices.sh LICENSE MAP OUT
# Writes OUT, the notices of an executable: first its own licence (the file LICENSE), then the
# third-party notices, from the linker's map of its link (MAP, from -Wl,-Map): every object and
# archive member the linker took in is traced to the Debian package that installed it (dpkg -S),
# and each such package's copyright file goes into OUT once. Last come the full texts of the
# licences those files name only by their place on a Debian system (/usr/share/common-licenses/GPL-3
# and the like), which a player on Windows does not have: each from that place on this machine
# (base-files), under the path the copyright files give. A linked file that no package owns, or a
# licence text that is not on this machine, stops the build.
set -euo pipefail
export LC_ALL=C

usage="usage: $0 LICENSE MAP OUT"
licence=${1:?$usage}
map=${2:?$usage}
out=${3:?$usage}

fail() {
  echo "notices: $*" >&2
  exit 1
}

[ -f "$licence" ] || fail "$licence is missing"
# shellcheck source=scripts/release/linked-packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/linked-packages.sh"
linked=$(linked_packages "$map") || fail "cannot tell what was linked in"

# Packages often share one copyright file through a linked doc folder: each text appears once,
# under the names of all the packages it covers.
declare -A covers
texts=()
for package in $linked; do
  copyright=$(copyright_of "$package") || exit 1
  version=$(package_version "$package")
  [ -n "${covers[$copyright]:-}" ] || texts+=("$copyright")
  covers[$copyright]+="${covers[$copyright]:+, }$package $version"
done

# The licence texts the copyright files point to. "GPL" is a link to the latest version's file
# ("GPL-3"): each text appears once, under every name that leads to it.
common=/usr/share/common-licenses
declare -A names
licences=()
while IFS= read -r name; do
  text=$(readlink -f -- "$common/$name" || true)
  [ -f "$text" ] || fail "a copyright file names $common/$name, which this machine lacks"
  [ -n "${names[$text]:-}" ] || licences+=("$text")
  names[$text]+="${names[$text]:+, }$common/$name"
done < <(grep -ohE "$common/[A-Za-z0-9+_-]+(\.[0-9]+)*" -- "${texts[@]}" |
  sed "s|^$common/||" | sort -u)

rule="=============================================================================================="
{
  echo "Notices for ZorvanBay.exe and ZorvanBaySetup.exe"
  echo
  echo "The Zorvan Bay launcher is distributed under this licence:"
  echo
  cat -- "$licence"
  echo
  echo "$rule"
  echo "Third-party notices"
  echo "$rule"
  echo
  echo "These programs contain code from the following Debian packages, linked in statically. Each"
  echo "package's copyright file follows, as Debian ships it, then the full text of each licence"
  echo "those files name by its place on a Debian system ($common/...)."
  echo
  for copyright in "${texts[@]}"; do
    echo "  - ${covers[$copyright]}"
  done
  for copyright in "${texts[@]}"; do
    echo
    echo "$rule"
    echo "${covers[$copyright]}"
    echo "$rule"
    echo
    cat -- "$copyright"
  done
  for text in "${licences[@]}"; do
    echo
    echo "$rule"
    echo "${names[$text]}"
    echo "$rule"
    echo
    cat -- "$text"
  done
} >"$out.tmp"
mv -- "$out.tmp" "$out"
