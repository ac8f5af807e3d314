#!/usr/bin/env bash
# Usage: scripts/release/notices.sh MAP OUT
# Writes OUT, the third-party notices of an executable, from the linker's map of its link (MAP,
# from -Wl,-Map): every object and archive member the linker took in is traced to the Debian
# package that installed it (dpkg -S), and each such package's copyright file goes into OUT once.
# A linked file that no package owns stops the build: its licence is unknown.
set -euo pipefail
export LC_ALL=C

map=${1:?usage: $0 MAP OUT}
out=${2:?usage: $0 MAP OUT}

# shellcheck source=scripts/release/linked-packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/linked-packages.sh"
packages=$(linked_packages "$map") || {
  echo "notices: cannot tell what was linked in" >&2
  exit 1
}

# Packages often share one copyright file through a linked doc folder: each text appears once,
# under the names of all the packages it covers.
declare -A covers
texts=()
for package in $packages; do
  copyright=$(readlink -f -- "/usr/share/doc/$package/copyright" || true)
  if [ ! -f "$copyright" ]; then
    echo "notices: /usr/share/doc/$package/copyright is missing; reinstall $package" >&2
    exit 1
  fi
  version=$(package_version "$package")
  [ -n "${covers[$copyright]:-}" ] || texts+=("$copyright")
  covers[$copyright]+="${covers[$copyright]:+, }$package $version"
done

{
  echo "Third-party notices for ZorvanBay.exe and ZorvanBaySetup.exe"
  echo
  echo "These programs contain code from the following Debian packages, linked in statically. Each"
  echo "package's copyright file follows, as Debian ships it."
  echo
  for copyright in "${texts[@]}"; do
    echo "  - ${covers[$copyright]}"
  done
  for copyright in "${texts[@]}"; do
    echo
    echo "=============================================================================================="
    echo "${covers[$copyright]}"
    echo "=============================================================================================="
    echo
    cat -- "$copyright"
  done
} >"$out.tmp"
mv -- "$out.tmp" "$out"
