#!/usr/bin/env bash
# Usage: scripts/release/buildinfo.sh SOURCE_DIR BUILD_DIR DIST_DIR
# Writes DIST_DIR/BUILDINFO.txt, the record of how the release files in DIST_DIR were built, in
# the manner of Debian's .buildinfo: the version (scripts/release/version.sh), the source commit and
# whether the tree differed from it, the game's address, the maker and the contact for security
# reports (MANUFACTURER, MANUFACTURER_URL and SECURITY_CONTACT from the environment, checked by
# scripts/release/maker.sh; "unset" in a build without them, which is not for release),
# SOURCE_DATE_EPOCH, the exact Debian packages of the tools and of what was linked in, the compile
# and link flags, and each release file's sha256 (the SBOM's aside). Whoever installs those
# packages and builds that commit with those settings gets the same bytes. Paths of the source and
# build folders are written as <source> and <build>, so the record does not depend on where they
# lie.
set -euo pipefail
export LC_ALL=C

source_dir=$(cd "${1:?usage: $0 SOURCE_DIR BUILD_DIR DIST_DIR}" && pwd)
build_dir=$(cd "${2:?usage: $0 SOURCE_DIR BUILD_DIR DIST_DIR}" && pwd)
dist_dir=${3:?usage: $0 SOURCE_DIR BUILD_DIR DIST_DIR}
target_dir=$build_dir/CMakeFiles/ZorvanBay.dir
out=$dist_dir/BUILDINFO.txt
tmp=$build_dir/BUILDINFO.txt.tmp

# shellcheck source=scripts/release/linked-packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/linked-packages.sh"
# shellcheck source=scripts/lib/release-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/release-lib.sh"

fail() {
  echo "buildinfo: $*" >&2
  exit 1
}

"$(dirname "${BASH_SOURCE[0]}")/maker.sh"

# cached NAME: a value from the build's CMake cache.
cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}

# The commit, and whether the tree holds anything the commit does not (scripts/lib/release-lib.sh).
commit=unknown dirty=unknown
if state=$(source_state "$source_dir"); then
  read -r commit dirty <<<"$state"
fi

# The tools: the C++ compiler's driver, the driver that linked (first on the link command,
# link.txt's last line: the C driver, which adds no libstdc++) and the programs it runs, the
# archiver, CMake, which chose the flags, and jq, which writes the SBOM; then the packages
# whose files the link took in.
link_command=$(tail -n 1 "$target_dir/link.txt")
compiler=${link_command%% *} # the driver that linked
[ -x "$compiler" ] || fail "no compiler driver at the start of $target_dir/link.txt"
cxx_compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
  "$build_dir"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
[ -x "$cxx_compiler" ] || fail "no C++ compiler driver in $build_dir/CMakeFiles"
tools=("$cxx_compiler" "$compiler" "$(cached CMAKE_AR)" "$(command -v cmake)" "$(command -v jq)")
for program in cc1plus lto1 lto-wrapper as ld collect2; do
  tools+=("$("$compiler" -print-prog-name=$program)")
done
tool_packages=$(for tool in "${tools[@]}"; do
  package=$(package_of "$(command -v "$tool")")
  [ -n "$package" ] || fail "$tool belongs to no Debian package"
  echo "$package"
done | sort -u)
linked=$(linked_packages "$build_dir/ZorvanBay.map") || fail "cannot tell what was linked in"

# without_paths: the text, with the build and source folders named as <build> and <source>.
without_paths() {
  local text=${1//$build_dir/<build>}
  echo "${text//$source_dir/<source>}"
}
# flags.make holds the compile line's parts.
compile_flags=$(sed -n 's/^CXX_FLAGS = //p' "$target_dir/flags.make")
definitions=$(sed -n 's/^CXX_DEFINES = //p' "$target_dir/flags.make")
# The libraries CMake passed in a response file, in its place.
rsp=@CMakeFiles/ZorvanBay.dir/linkLibs.rsp
link_command=${link_command/"$rsp"/$(cat "$target_dir/linkLibs.rsp")}
[ -n "$compile_flags" ] && [ -n "$link_command" ] || fail "no flags in $target_dir"

# package_lines PACKAGE...: " name (= version)", one per line, as .buildinfo lists them.
package_lines() {
  local package
  for package in "$@"; do
    echo " $package (= $(package_version "$package"))"
  done
}

{
  echo "Format: 1"
  echo "Program: Zorvan Bay launcher"
  echo "Version: $("$(dirname "${BASH_SOURCE[0]}")/version.sh" "$source_dir")"
  echo "Source-Commit: $commit"
  echo "Source-Dirty: $dirty"
  echo "Game-URL: $(cached GAME_URL)"
  if [ -n "${MANUFACTURER:-}" ]; then
    echo "Manufacturer: $MANUFACTURER"
    echo "Manufacturer-URL: $MANUFACTURER_URL"
    echo "Security-Contact: $SECURITY_CONTACT"
  else
    echo "Manufacturer: unset (a build for testing, not for release: docs/distributing.md)"
    echo "Manufacturer-URL: unset"
    echo "Security-Contact: unset"
  fi
  echo "Source-Date-Epoch: ${SOURCE_DATE_EPOCH:-unset}"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Build-Tools:"
  # shellcheck disable=SC2086  # one package name per word
  package_lines $tool_packages
  echo "Linked-In:"
  # shellcheck disable=SC2086
  package_lines $linked
  echo "Compile-Flags: $(without_paths "$compile_flags")"
  echo "Compile-Definitions: $definitions"
  echo "Link-Command: $(without_paths "${link_command#* }" | sed 's/ *$//')"
  echo "Checksums-Sha256:"
  # The SBOM, made after this record from the same build, describes the files as this record does.
  (cd "$dist_dir" && find . -maxdepth 1 -type f ! -name BUILDINFO.txt ! -name 'SHA256SUMS*' \
    ! -name '*.cdx.json' -printf '%f\n' | sort | while IFS= read -r file; do
    echo " $(sha256sum <"$file" | cut -d' ' -f1) $(stat -c %s "$file") $file"
  done)
} >"$tmp"
mv -- "$tmp" "$out"
