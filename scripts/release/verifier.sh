#!/usr/bin/env bash
# Usage: scripts/release/verifier.sh BUILD_DIR
# Prints the path of the osslsigncode that `make verify-release` hands a file nobody vouches for
# yet (verify-release names it and its version); when it builds one it says so on standard error.
# It is the system's osslsigncode when that is 2.13 or later (the oldest without the memory
# corruption flaws a crafted file reaches while it is verified:
# scripts/release/osslsigncode-version.sh), and otherwise one built in BUILD_DIR (never over the
# system's) from Debian's own source package, the version pinned below:
#   - fetched with apt from the Debian archive that the system's apt sources already name, through
#     a private apt configuration in BUILD_DIR/apt (the system's configuration and lists are left
#     as they are), its deb-src lines for unstable and testing signed-by the system's
#     debian-archive-keyring: apt checks the archive's signed Release file, the Sources index's sum
#     in it and the files' sums in that index;
#   - the .dsc's sha256 compared with the one pinned here, and the other files' with the .dsc's own
#     by dpkg-source, which unpacks it and applies Debian's patches;
#   - built with CMake and Debian's hardening flags (dpkg-buildflags), the osslsigncode program
#     alone, and checked to say the pinned version.
# A later run finds the build and prints its path at once. Run by `make verify-release` and by
# `make native` (the tests' verifier); scripts/dev/install-deps.sh verify installs what it needs.
set -euo pipefail

dir=${1:?usage: $0 BUILD_DIR}
# shellcheck source=scripts/release/osslsigncode-version.sh
source "$(dirname "${BASH_SOURCE[0]}")/osslsigncode-version.sh"
minimum=$osslsigncode_minimum
# Debian's osslsigncode 2.14-1 (unstable, 2026): the .dsc's sha256 as the archive gave it.
pinned_version=2.14-1
pinned_dsc_sha256=805a8d756e338ff47e41b394c0dcbfb078e3712c4648ca33a72bd1fa4c509036

fail() {
  echo "verifier: $*" >&2
  exit 1
}

system=$(command -v osslsigncode || true)
if [ -n "$system" ]; then
  version=$(osslsigncode_version "$system")
  if osslsigncode_new_enough "$version"; then
    echo "$system"
    exit 0
  fi
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# The last build's path is kept in BUILD_DIR/current: the pinned version's, or the archive's
# newer one that took its place.
if [ -f "$dir/current" ]; then
  built=$(cat "$dir/current")
  if [ -x "$built" ] && osslsigncode_new_enough "$(osslsigncode_version "$built")"; then
    echo "$built"
    exit 0
  fi
fi
echo "verifier: the system's osslsigncode is ${version:-missing}, older than $minimum, which" \
  "a file nobody vouches for must not meet: building Debian's osslsigncode $pinned_version" >&2

# The Debian archive the system's apt already uses, as its lists name it.
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 'Origin: Debian' \
  'Label: Debian' | sort -u | head -n 1)
[ -n "$mirror" ] || fail "the system's apt lists name no Debian archive: run apt-get update first"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || fail "cannot read $keyring (the debian-archive-keyring package)"

apt_dir=$dir/apt
rm -rf "$apt_dir" "$dir"/osslsigncode-* "$dir/current"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" \
  "$apt_dir/source"
for suite in unstable testing; do
  echo "deb-src [signed-by=$keyring] $mirror $suite main"
done >"$apt_dir/sources.list"
apt=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o Acquire::AllowInsecureRepositories=false
  -o Acquire::AllowDowngradeToInsecureRepositories=false
  -o APT::Get::AllowUnauthenticated=false -q=2)
# As root, apt fetches as the unprivileged _apt user; it needs to write where the files go.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"
fi
apt-get "${apt[@]}" update >"$apt_dir/update.log" 2>&1 ||
  fail "apt could not read $mirror's unstable and testing sources:" \
    "$(tail -n 1 "$apt_dir/update.log")"
# The pinned version, whose .dsc must then have the pinned sum; once the archive has moved on
# past it (unstable keeps only its newest version), the newest it carries: apt has checked that
# one from the signed Release file down just the same, and it must still be $minimum or later.
if (cd "$apt_dir/source" &&
  apt-get "${apt[@]}" source --download-only "osslsigncode=$pinned_version") \
  >"$apt_dir/source.log" 2>&1; then
  version=$pinned_version
  dsc=$apt_dir/source/osslsigncode_$version.dsc
  sum=$(sha256sum <"$dsc" | cut -d' ' -f1)
  [ "$sum" = "$pinned_dsc_sha256" ] ||
    fail "$dsc has sha256 $sum, not the pinned $pinned_dsc_sha256"
else
  rm -f "$apt_dir"/source/*
  (cd "$apt_dir/source" && apt-get "${apt[@]}" source --download-only osslsigncode) \
    >>"$apt_dir/source.log" 2>&1 ||
    fail "apt could not fetch osslsigncode from $mirror: $(tail -n 1 "$apt_dir/source.log")"
  dsc=$(find "$apt_dir/source" -maxdepth 1 -name 'osslsigncode_*.dsc' | head -n 1)
  [ -n "$dsc" ] || fail "apt fetched no osslsigncode .dsc from $mirror"
  version=$(sed -n 's/^Version: //p' "$dsc")
  osslsigncode_new_enough "${version#*:}" ||
    fail "the newest osslsigncode $mirror carries is $version, older than $minimum"
  echo "verifier: the archive no longer carries osslsigncode $pinned_version; taking its" \
    "$version (pin it in $0)" >&2
fi
upstream=${version#*:}
upstream=${upstream%-*}
tree=$dir/osslsigncode-$version
built=$tree/build/osslsigncode
mkdir -p "$tree"
dpkg-source --require-strong-checksums -x "$dsc" "$tree/source" >"$apt_dir/unpack.log" 2>&1 ||
  fail "dpkg-source could not unpack $dsc: $(tail -n 1 "$apt_dir/unpack.log")"

# Debian's own hardening flags (fortified string functions, stack protector, full RELRO, PIE).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
{
  cmake -S "$tree/source" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$tree/build" --target osslsigncode -j4
} >"$tree/build.log" 2>&1 || fail "building osslsigncode failed: see $tree/build.log"
[ "$(osslsigncode_version "$built")" = "$upstream" ] ||
  fail "$built does not say it is osslsigncode $upstream"
echo "$built" >"$dir/current"
echo "verifier: osslsigncode $upstream built from Debian's source package" \
  "$version ($built)" >&2
echo "$built"
