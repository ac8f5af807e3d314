#!/usr/bin/env bash
# Usage: scripts/verifier.sh BUILD_DIR
# Prints the path of the osslsigncode that `make verify-release` hands a file nobody vouches for
# yet (verify-release names it and its version); when it builds one it says so on standard error.
# Versions before 2.13 have memory corruption flaws that a crafted file reaches while it is
# verified: 2.12 fixed a buffer overflow in reading a signature's message digest that can run the
# attacker's code in the verifier, 2.13 those of the page hashes and APPX files. So it is the system's osslsigncode when that is 2.13 or later, and
# otherwise one built in BUILD_DIR (never over the system's) from Debian's own source package,
# the version pinned below:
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
# `make native` (the tests' verifier); scripts/install-deps.sh verify installs what it needs.
set -euo pipefail

dir=${1:?usage: $0 BUILD_DIR}
minimum=2.13
# Debian's osslsigncode 2.14-1 (unstable, 2026): the .dsc's sha256 as the archive gave it.
pinned_version=2.14-1
pinned_dsc_sha256=805a8d756e338ff47e41b394c0dcbfb078e3712c4648ca33a72bd1fa4c509036
upstream=${pinned_version%-*}

fail() {
  echo "verifier: $*" >&2
  exit 1
}

# version_of PROGRAM: the version osslsigncode says it is ("osslsigncode 2.9, using:"), or "".
version_of() {
  "$1" --version 2>/dev/null </dev/null | sed -n '1s/^osslsigncode \([0-9][0-9.]*\).*/\1/p' || true
}
# new_enough VERSION: whether VERSION is at least $minimum, compared as Debian compares versions.
new_enough() {
  [ -n "$1" ] && dpkg --compare-versions "$1" ge "$minimum"
}

system=$(command -v osslsigncode || true)
if [ -n "$system" ]; then
  version=$(version_of "$system")
  if new_enough "$version"; then
    echo "$system"
    exit 0
  fi
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
built=$dir/osslsigncode-$pinned_version/build/osslsigncode
if [ -x "$built" ] && [ "$(version_of "$built")" = "$upstream" ]; then
  echo "$built"
  exit 0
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
rm -rf "$apt_dir" "$dir/osslsigncode-$pinned_version"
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
(cd "$apt_dir/source" &&
  apt-get "${apt[@]}" source --download-only "osslsigncode=$pinned_version") \
  >"$apt_dir/source.log" 2>&1 ||
  fail "apt could not fetch osslsigncode $pinned_version from $mirror (if the archive has" \
    "moved on, pin a newer version in $0): $(tail -n 1 "$apt_dir/source.log")"

dsc=$apt_dir/source/osslsigncode_$pinned_version.dsc
sum=$(sha256sum <"$dsc" | cut -d' ' -f1)
[ "$sum" = "$pinned_dsc_sha256" ] ||
  fail "$dsc has sha256 $sum, not the pinned $pinned_dsc_sha256"
tree=$dir/osslsigncode-$pinned_version
mkdir -p "$tree"
dpkg-source --require-strong-checksums -x "$dsc" "$tree/source" >"$apt_dir/unpack.log" 2>&1 ||
  fail "dpkg-source could not unpack $dsc: $(tail -n 1 "$apt_dir/unpack.log")"

# Debian's own hardening flags (fortified string functions, stack protector, full RELRO, PIE).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
{
  cmake -S "$tree/source" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$tree/build" --target osslsigncode -j4
} >"$tree/build.log" 2>&1 || fail "building osslsigncode failed: see $tree/build.log"
[ "$(version_of "$built")" = "$upstream" ] ||
  fail "$built does not say it is osslsigncode $upstream"
echo "verifier: osslsigncode $upstream built from Debian's source package" \
  "$pinned_version ($built)" >&2
echo "$built"
