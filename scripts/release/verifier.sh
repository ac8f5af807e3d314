#!/usr/bin/env bash
# Usage: scripts/release/verifier.sh [BUILD_DIR]
# Prints the path of the osslsigncode that `make verify-release` hands a file nobody vouches for;
# when it builds one it says so on standard error. It is one of two, and nothing else:
#   - the system's, taken only as $system_program, the file Debian's osslsigncode package installs
#     (dpkg says that package owns it, no diversion), when dpkg says that package is installed at
#     2.13 or later (the oldest without the memory corruption flaws a crafted file reaches while it
#     is verified: scripts/release/osslsigncode-version.sh). Neither PATH nor what a program says to
#     --version chooses it.
#   - else the one this script built in BUILD_DIR (default: the repository's build/verifier),
#     BUILD_DIR/osslsigncode-VERSION/osslsigncode, whose sha256 the build recorded beside it and
#     which is checked against that record before each use: a program copied over it is refused
#     with one line, never run.
# The build takes only the source the pin below names, Debian's own source package:
#   - the pinned version, fetched with apt from the Debian archive that the system's apt sources
#     already name, through a private apt configuration in BUILD_DIR/apt (the system's lists are
#     left as they are), its deb-src lines for unstable and testing signed-by the system's
#     debian-archive-keyring; once that archive no longer carries it, the same files from
#     Debian's snapshot archive, as it stood at the pinned moment; with neither, it stops and
#     says how to move the pin, and builds no other version;
#   - the .dsc's sha256 compared with the pinned one, the other files' sums with the .dsc's own
#     (dpkg-source, which unpacks it and applies Debian's patches, checks them again);
#   - built with CMake in a clean environment (no APT_CONFIG, no HOME or DEB_* settings, no
#     compiler or flags from the caller), with Debian's hardening flags as dpkg-buildflags gives
#     them, the preprocessor's (_FORTIFY_SOURCE) passed in the C compiler's, since CMake does not
#     read CPPFLAGS; the osslsigncode program alone, checked to say the pinned version.
# Sourced (scripts/release/verify-release.sh, tests/release/check-verifier.sh), it only defines
# what follows. Run by `make verify-release` and by `make native` (the tests' verifier);
# scripts/dev/install-deps.sh verify installs what it needs.

verifier_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/release/osslsigncode-version.sh
source "$verifier_here/osslsigncode-version.sh"

# Where the project builds its verifier.
verifier_dir=$(dirname "$(dirname "$verifier_here")")/build/verifier
# Debian's osslsigncode 2.14-1 (unstable, 2026): the .dsc's sha256 as the archive gave it, and a
# moment at which the archive carried it (its upload was signed on 2026-07-25), where Debian's
# snapshot archive still has it once the archive itself has moved on.
pinned_version=2.14-1
pinned_dsc_sha256=805a8d756e338ff47e41b394c0dcbfb078e3712c4648ca33a72bd1fa4c509036
pinned_snapshot=20260801T000000Z
snapshot_archive=https://snapshot.debian.org/archive/debian
snapshot_pool=pool/main/o/osslsigncode
# The system's osslsigncode: the only file of it that counts, and its package.
system_program=/usr/bin/osslsigncode
system_package=osslsigncode

verifier_fail() {
  echo "verifier: $*" >&2
  exit 1
}

# clean ARGS...: runs ARGS with nothing of the caller's environment but the proxy settings: no
# APT_CONFIG, no DEB_* flags, no CC or CFLAGS, and a HOME of BUILD_DIR/home, so that no user
# configuration (~/.config/dpkg/buildflags.conf) is read.
clean() {
  local keep=() name
  for name in http_proxy https_proxy no_proxy; do
    [ -z "${!name:-}" ] || keep+=("$name=${!name}")
  done
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$clean_home" LC_ALL=C.UTF-8 "${keep[@]}" "$@"
}
clean_home=/nonexistent

# The system's programs by their own paths, so that nothing first on PATH answers for them.
package_query() { /usr/bin/dpkg-query "$@"; }
apt_get() { clean /usr/bin/apt-get "$@"; }
fetch_url() {  # fetch_url URL FILE: at most 64 MiB, and over https (or from a file) only
  clean /usr/bin/curl -fsS --proto =https,file --proto-redir =https --max-filesize 67108864 \
    --max-time 600 -o "$2" -- "$1"
}

# system_verifier: true when $system_program is Debian's package's, at 2.13 or later; then
# $verifier and $verifier_about name it. $system_version is dpkg's version of the package
# ("" when it is not installed).
system_verifier() {
  local owner
  system_version=
  owner=$(package_query -S "$system_program" 2>/dev/null) || return 1
  # A diversion adds lines ("diversion by ... to: ..."); the file must be the package's own.
  [ "$owner" = "$system_package: $system_program" ] || return 1
  [ "$(package_query -W -f '${Status}' "$system_package" 2>/dev/null)" = \
    "install ok installed" ] || return 1
  system_version=$(package_query -W -f '${Version}' "$system_package" 2>/dev/null) || return 1
  [ -x "$system_program" ] && osslsigncode_new_enough "$system_version" || return 1
  verifier=$system_program
  # shellcheck disable=SC2034 # read by whoever sourced this (scripts/release/verify-release.sh)
  verifier_about="osslsigncode $system_version ($(printf %q "$verifier")), Debian's package"
}

# built_verifier DIR: true when DIR holds this script's build of the pinned version, the program
# having the sha256 recorded beside it; then $verifier and $verifier_about name it. False when
# there is no build (or no record: a build cut short); a program that is not the one built is
# refused.
built_verifier() {
  local tree=$1/osslsigncode-$pinned_version sum recorded
  local program=$tree/osslsigncode record=$tree/osslsigncode.sha256
  [ -f "$record" ] && [ -f "$program" ] || return 1
  recorded=$(head -c 100 "$record" | head -n 1)
  sum=$(sha256sum <"$program" | cut -d' ' -f1)
  [ "$sum" = "$recorded" ] && [ -x "$program" ] ||
    verifier_fail "refusing $(printf %q "$program"): its sha256 is $sum, not the" \
      "$(printf %q "$recorded") its build recorded, so it is not the osslsigncode built there;" \
      "remove $(printf %q "$tree") to build it again"
  verifier=$program
  # shellcheck disable=SC2034 # read by whoever sourced this (scripts/release/verify-release.sh)
  verifier_about="osslsigncode $(osslsigncode_upstream "$pinned_version") ($(printf %q \
    "$program")), built from Debian's source package $pinned_version, sha256 $sum as built"
}

# osslsigncode_upstream DEBIAN_VERSION: 2.14 for 1:2.14-1.
osslsigncode_upstream() {
  local version=${1#*:}
  echo "${version%-*}"
}

# dsc_files DSC: the files a .dsc names, "SHA256 SIZE NAME" a line, from its Checksums-Sha256.
dsc_files() {
  awk '/^Checksums-Sha256:/ { on = 1; next } on && /^ / { print $1, $2, $3; next } { on = 0 }' \
    "$1"
}

# check_file FILE SHA256 [SIZE]: false, the reason in $reason, unless FILE has them.
check_file() {
  local sum size
  if [ ! -f "$1" ]; then
    reason="there is no $1"
    return 1
  fi
  sum=$(sha256sum <"$1" | cut -d' ' -f1)
  size=$(stat -c %s "$1")
  reason=
  if [ "$sum" != "$2" ]; then
    reason="$1 has sha256 $sum, not the pinned $2"
  elif [ -n "${3:-}" ] && [ "$size" != "$3" ]; then
    reason="$1 has $size bytes, not the $3 its .dsc gives"
  fi
  [ -z "$reason" ]
}

# apt_source DIR: the pinned version's files, in DIR/source, from the Debian archive the system's
# apt lists name; false, the reason in $reason, when that archive does not carry them.
apt_source() {
  local dir=$1 mirror keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local apt_dir=$1/apt suite
  mirror=$(apt_get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 'Origin: Debian' \
    'Label: Debian' | sort -u | head -n 1)
  if [ -z "$mirror" ]; then
    reason="the system's apt lists name no Debian archive (apt-get update)"
    return 1
  fi
  [ -r "$keyring" ] ||
    verifier_fail "cannot read $keyring (the debian-archive-keyring package)"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" ||
    exit 1
  for suite in unstable testing; do
    echo "deb-src [signed-by=$keyring] $mirror $suite main"
  done >"$apt_dir/sources.list"
  local apt=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o Acquire::AllowInsecureRepositories=false
    -o Acquire::AllowDowngradeToInsecureRepositories=false
    -o APT::Get::AllowUnauthenticated=false -q=2)
  # As root, apt fetches as the unprivileged _apt user; it needs to write where the files go.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dir/source" ||
      exit 1
  fi
  if ! apt_get "${apt[@]}" update >"$apt_dir/update.log" 2>&1; then
    reason="apt could not read $mirror: $(tail -n 1 "$apt_dir/update.log")"
    return 1
  fi
  # Only the pinned version: unstable keeps only its newest, and a newer one is not pinned.
  if ! (cd "$dir/source" && apt_get "${apt[@]}" source --download-only \
    "osslsigncode=$pinned_version") >"$apt_dir/source.log" 2>&1; then
    reason="$mirror no longer carries osslsigncode $pinned_version"
    return 1
  fi
}

# snapshot_source DIR: the pinned version's files, in DIR/source, from the snapshot archive as it
# stood at the pinned moment: the .dsc, checked against the pin, then each file it names, checked
# against the .dsc. False, the reason in $reason, when the .dsc is not there; a file that is not
# the pinned one, or missing beside it, ends the script.
snapshot_source() {
  local src=$1/source base=$snapshot_archive/$pinned_snapshot/$snapshot_pool
  local dsc name sum size log=$1/snapshot.log
  dsc=osslsigncode_${pinned_version#*:}.dsc
  if ! fetch_url "$base/$dsc" "$src/$dsc" 2>"$log"; then
    reason="the snapshot archive gives no $dsc at $pinned_snapshot: $(tail -n 1 "$log")"
    return 1
  fi
  check_file "$src/$dsc" "$pinned_dsc_sha256" || verifier_fail "$reason"
  while read -r sum size name; do
    [[ $name =~ ^[A-Za-z0-9][A-Za-z0-9.+~_-]*$ ]] ||
      verifier_fail "$dsc names a file $(printf %q "$name"), which no source package has"
    fetch_url "$base/$name" "$src/$name" 2>"$log" ||
      verifier_fail "the snapshot archive gives $dsc but not $name: $(tail -n 1 "$log")"
    check_file "$src/$name" "$sum" "$size" || verifier_fail "$reason"
  done < <(dsc_files "$src/$dsc")
}

# fetch_pinned_source DIR: the pinned version's files in DIR/source, from the Debian archive or
# else the snapshot archive; the path of its .dsc in $dsc. With neither, one line on how to move
# the pin.
fetch_pinned_source() {
  local dir=$1 apt_reason
  dsc=$dir/source/osslsigncode_${pinned_version#*:}.dsc
  rm -rf "$dir/source"
  mkdir -p "$dir/source" || exit 1
  if apt_source "$dir"; then
    check_file "$dsc" "$pinned_dsc_sha256" || verifier_fail "$reason"
    return 0
  fi
  apt_reason=$reason
  rm -rf "$dir/source"
  mkdir -p "$dir/source" || exit 1
  if snapshot_source "$dir"; then
    echo "verifier: $apt_reason; took its pinned files from the snapshot archive" >&2
    return 0
  fi
  verifier_fail "cannot fetch the pinned osslsigncode $pinned_version ($apt_reason; $reason):" \
    "to move the pin, set pinned_version, pinned_dsc_sha256 (the sha256 of its .dsc) and" \
    "pinned_snapshot (a moment the archive carried it) in scripts/release/verifier.sh to a version" \
    "2.13 or later that Debian's archive carries"
}

# build_flags NAME: dpkg-buildflags' NAME with all of Debian's hardening, in the clean
# environment; each word an option, so that nothing in it can become a command of the build.
build_flags() {
  local flags word words
  flags=$(clean DEB_BUILD_MAINT_OPTIONS=hardening=+all /usr/bin/dpkg-buildflags --get "$1") ||
    exit 1
  read -ra words <<<"$flags"
  for word in "${words[@]}"; do
    [[ $word =~ ^-[A-Za-z0-9_=,./+:-]+$ ]] ||
      verifier_fail "dpkg-buildflags gives $1 a word that is not an option: $(printf %q "$word")"
  done
  echo "$flags"
}

# build_osslsigncode SOURCE BUILD: builds SOURCE's osslsigncode program in BUILD with CMake, in the
# clean environment, with Debian's hardening flags; its log in BUILD.log.
build_osslsigncode() {
  local source=$1 build=$2 cppflags cflags ldflags
  # Where it runs shows in the flags (-ffile-prefix-map), which map the source tree's paths away.
  cppflags=$(cd "$source" && build_flags CPPFLAGS) || exit 1
  cflags=$(cd "$source" && build_flags CFLAGS) || exit 1
  ldflags=$(cd "$source" && build_flags LDFLAGS) || exit 1
  {
    clean /usr/bin/cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_C_FLAGS="$cppflags $cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" &&
      clean /usr/bin/cmake --build "$build" --target osslsigncode -j4
  } >"$build.log" 2>&1 || verifier_fail "building osslsigncode failed: see $build.log"
}

# build_verifier DIR: builds the pinned version in DIR and records its sha256 beside it.
build_verifier() {
  local dir=$1 upstream tree
  upstream=$(osslsigncode_upstream "$pinned_version")
  tree=$dir/osslsigncode-$pinned_version
  rm -rf "${dir:?}"/osslsigncode-* "${dir:?}/current" "${dir:?}/home"
  mkdir -p "$tree" "$dir/home"
  clean_home=$dir/home
  fetch_pinned_source "$dir"
  clean /usr/bin/dpkg-source --require-strong-checksums -x "$dsc" "$tree/source" \
    >"$tree/unpack.log" 2>&1 ||
    verifier_fail "dpkg-source could not unpack $dsc: $(tail -n 1 "$tree/unpack.log")"
  build_osslsigncode "$tree/source" "$tree/build"
  [ "$(osslsigncode_version "$tree/build/osslsigncode")" = "$upstream" ] ||
    verifier_fail "$tree/build/osslsigncode does not say it is osslsigncode $upstream"
  install -m 0555 "$tree/build/osslsigncode" "$tree/osslsigncode"
  # The record last: without it the build counts as not made.
  sha256sum <"$tree/osslsigncode" | cut -d' ' -f1 >"$tree/osslsigncode.sha256.new"
  mv "$tree/osslsigncode.sha256.new" "$tree/osslsigncode.sha256"
  echo "verifier: osslsigncode $upstream built from Debian's source package" \
    "$pinned_version ($tree/osslsigncode)" >&2
}

# choose_verifier DIR [build]: $verifier and $verifier_about name the verifier: the system's, else
# the one built in DIR, which "build" builds when it is not there yet.
choose_verifier() {
  local dir=$1
  system_verifier && return 0
  built_verifier "$dir" && return 0
  local system="the system has no osslsigncode from Debian's package"
  [ -z "$system_version" ] ||
    system="the system's osslsigncode is $system_version, older than $osslsigncode_minimum"
  [ "${2:-}" = build ] ||
    verifier_fail "$system, and $(printf %q "$dir") holds no build of $pinned_version:" \
      "make verify-release builds one (scripts/release/verifier.sh)"
  echo "verifier: $system, which a file nobody vouches for must not meet: building Debian's" \
    "osslsigncode $pinned_version" >&2
  build_verifier "$dir"
  built_verifier "$dir" || verifier_fail "the build in $dir left no recorded osslsigncode"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  dir=${1:-$verifier_dir}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  choose_verifier "$dir" build
  echo "$verifier"
fi
