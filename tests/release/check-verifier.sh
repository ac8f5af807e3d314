#!/usr/bin/env bash
# Usage: tests/release/check-verifier.sh WORK_DIR
# Checks which osslsigncode scripts/release/verifier.sh lets judge a file, where it takes the source
# it builds from and how it builds it, with stand-ins for dpkg's answers, apt, the snapshot archive
# and the build; and the repository's own build of it (build/verifier, which make native made):
#   choice      the system's only as Debian's package's file at 2.13 or later, by dpkg; else the
#               build, whose recorded sha256 must match; a stand-in first on PATH, copied over the
#               build or written into build/verifier/current never chosen
#   pin         only the pinned .dsc and the files it names, from the archive or else the
#               snapshot archive; otherwise one line saying how to move the pin
#   clean build neither the caller's environment (HOME's dpkg configuration, DEB_* flags, CC,
#               CFLAGS, APT_CONFIG, PATH) nor a command in it reaches the build; Debian's hardening
#               flags do, _FORTIFY_SOURCE included (the build calls *_chk functions)
# WORK_DIR is made afresh and removed. Registered as a CTest test.
set -euo pipefail

work=${1:?usage: $0 WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/release" && pwd)
# shellcheck source=scripts/release/verifier.sh
source "$here/verifier.sh"
rm -rf "$work"
mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL ($scenario): $*" >&2
  failures=$((failures + 1))
}
# one_line OUTPUT: fails unless OUTPUT is a single line.
one_line() {
  [ "$(wc -l <<<"$1")" -eq 1 ] || fail "not one line: $1"
}

# A stand-in osslsigncode first on PATH, which says it is new enough and records each run.
cat >"$work/bin/osslsigncode" <<EOF
#!/bin/sh
echo "\$*" >>"$work/stand-in.runs"
echo "osslsigncode 2.14, using:"
EOF
chmod +x "$work/bin/osslsigncode"
cp "$work/bin/osslsigncode" "$work/stand-in"

# fake_build DIR: DIR as verifier.sh leaves a build of the pinned version, with a small program
# in place of osslsigncode and its sha256 recorded.
fake_build() {
  local tree=$1/osslsigncode-$pinned_version
  mkdir -p "$tree"
  printf '#!/bin/sh\necho "osslsigncode 2.14, using:"\n' >"$tree/osslsigncode"
  chmod 0555 "$tree/osslsigncode"
  sha256sum <"$tree/osslsigncode" | cut -d' ' -f1 >"$tree/osslsigncode.sha256"
}

# --- choice: dpkg's answers (the owner of /usr/bin/osslsigncode, the package's status and
# version) and the build folder's state; "system", "built" or the refusal expected.
while IFS='|' read -r scenario dpkg_owner dpkg_status dpkg_version build expected; do
  dir=$work/choice
  rm -rf "$dir" "$work/stand-in.runs"
  fake_build "$dir"
  program=$dir/osslsigncode-$pinned_version/osslsigncode
  case $build in
    over) chmod u+w "$program" && cp "$work/stand-in" "$program" ;;
    current) echo "$work/bin/osslsigncode" >"$dir/current" ;;
    unrecorded) rm "$program.sha256" ;;
  esac
  status_=0
  output=$( (
    package_query() {
      case "$1 ${3:-}" in
        "-S "*) [ -n "$dpkg_owner" ] && printf '%b\n' "$dpkg_owner" ;;
        "-W \${Status}") [ -n "$dpkg_status" ] && printf %s "$dpkg_status" ;;
        "-W \${Version}") [ -n "$dpkg_status" ] && printf %s "$dpkg_version" ;;
        *) return 2 ;;
      esac
    }
    PATH=$work/bin:$PATH
    choose_verifier "$dir"
    echo "$verifier"
  ) 2>&1) || status_=$?
  case $expected in
    system) [ "$status_" -eq 0 ] && [ "$output" = /usr/bin/osslsigncode ] ||
      fail "not the system's: $output" ;;
    built) [ "$status_" -eq 0 ] && [ "$output" = "$program" ] || fail "not the build: $output" ;;
    *) [ "$status_" -eq 1 ] || fail "status $status_, not 1: $output"
      one_line "$output"
      grep -qE -- "$expected" <<<"$output" || fail "expected /$expected/ in: $output" ;;
  esac
  [ ! -e "$work/stand-in.runs" ] || fail "the stand-in ran: $(cat "$work/stand-in.runs")"
done <<'EOF'
Debian's package, 2.14|osslsigncode: /usr/bin/osslsigncode|install ok installed|2.14-1|good|system
Debian's package, 2.13|osslsigncode: /usr/bin/osslsigncode|install ok installed|2.13-1|good|system
Debian's package, 2.9 (Debian 13's)|osslsigncode: /usr/bin/osslsigncode|install ok installed|2.9-1|good|built
Debian's package, a 2.13 release candidate|osslsigncode: /usr/bin/osslsigncode|install ok installed|2.13~rc1-1|good|built
Debian's package, 2.0 with an epoch|osslsigncode: /usr/bin/osslsigncode|install ok installed|1:2.0-1|good|built
Debian's package removed, its configuration kept|osslsigncode: /usr/bin/osslsigncode|deinstall ok config-files|2.14-1|good|built
the file diverted to another|diversion by evil from: /usr/bin/osslsigncode\ndiversion by evil to: /usr/bin/osslsigncode.real\nosslsigncode: /usr/bin/osslsigncode|install ok installed|2.14-1|good|built
the file another package's|evil: /usr/bin/osslsigncode|install ok installed|2.14-1|good|built
no package owns the file||||good|built
a stand-in written into build/verifier/current||||current|built
a stand-in copied over the build, the system's too old|osslsigncode: /usr/bin/osslsigncode|install ok installed|2.9-1|over|^verifier: refusing .*/osslsigncode-[^/]*/osslsigncode: its sha256 is [0-9a-f]{64}, not the [0-9a-f]{64} its build recorded, so it is not the osslsigncode built there; remove .*/osslsigncode-[^/]* to build it again$
a stand-in copied over the build, the system's new enough|osslsigncode: /usr/bin/osslsigncode|install ok installed|2.14-1|over|system
a build without its record||||unrecorded|^verifier: the system has no osslsigncode from Debian's package, and .*/choice holds no build of [^ ]+: make verify-release builds one \(scripts/release/verifier.sh\)$
EOF

# The script itself, run as make runs it, with the stand-in first on PATH: it prints the
# system's or the build's (whichever dpkg's own answer leads to), never the stand-in; and it
# refuses a build that a stand-in was copied over, without building anew.
scenario="verifier.sh with a stand-in first on PATH"
rm -rf "$work/choice" "$work/stand-in.runs"
fake_build "$work/choice"
program=$work/choice/osslsigncode-$pinned_version/osslsigncode
if [ "$(dpkg-query -W -f '${Status}' osslsigncode 2>/dev/null)" = "install ok installed" ] &&
  dpkg --compare-versions "$(dpkg-query -W -f '${Version}' osslsigncode)" ge 2.13; then
  expected=/usr/bin/osslsigncode
else
  expected=$program
fi
output=$(PATH=$work/bin:$PATH "$here/verifier.sh" "$work/choice" 2>&1) ||
  fail "it failed: $output"
[ "$output" = "$expected" ] || fail "not $expected: $output"
if [ "$expected" = "$program" ]; then
  scenario="verifier.sh on a build a stand-in was copied over"
  chmod u+w "$program"
  cp "$work/stand-in" "$program"
  status_=0
  output=$(PATH=$work/bin:$PATH "$here/verifier.sh" "$work/choice" 2>&1) || status_=$?
  [ "$status_" -eq 1 ] || fail "status $status_, not 1: $output"
  one_line "$output"
  grep -q "^verifier: refusing .*its sha256 is" <<<"$output" || fail "not refused: $output"
  cmp -s "$work/stand-in" "$program" || fail "it built anew"
fi
[ ! -e "$work/stand-in.runs" ] || fail "the stand-in ran: $(cat "$work/stand-in.runs")"

# --- pin: a source package of a version pinned here, which the archive (apt, a stand-in)
# carries, or has moved on from, or gives another .dsc of; and the snapshot archive (a folder
# reached as file://) with it, without it or with files that are not the pinned ones.
pkg=$work/package
mkdir -p "$pkg/pinned" "$pkg/later"
head -c 3000 /dev/urandom >"$pkg/pinned/osslsigncode_9.9.orig.tar.gz"
head -c 500 /dev/urandom >"$pkg/pinned/osslsigncode_9.9-1.debian.tar.xz"
# write_dsc DIR VERSION: DIR's .dsc of VERSION, naming the other files in DIR.
write_dsc() {
  local file
  {
    printf 'Format: 3.0 (quilt)\nSource: osslsigncode\nVersion: %s\nChecksums-Sha256:\n' "$2"
    for file in "$1"/*; do
      printf ' %s %s %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$(stat -c %s "$file")" \
        "$(basename "$file")"
    done
  } >"$work/dsc.new"
  mv "$work/dsc.new" "$1/osslsigncode_$2.dsc"
}
write_dsc "$pkg/pinned" 9.9-1
head -c 3000 /dev/urandom >"$pkg/later/osslsigncode_9.10.orig.tar.gz"
write_dsc "$pkg/later" 9.10-1
cp -r "$pkg/pinned" "$pkg/other-dsc"
echo "Homepage: elsewhere" >>"$pkg/other-dsc/osslsigncode_9.9-1.dsc"
cp -r "$pkg/pinned" "$pkg/other-orig"
head -c 3000 /dev/urandom >"$pkg/other-orig/osslsigncode_9.9.orig.tar.gz"
cp -r "$pkg/pinned" "$pkg/no-orig"
rm "$pkg/no-orig/osslsigncode_9.9.orig.tar.gz"
mkdir -p "$pkg/none"
pin_sum=$(sha256sum <"$pkg/pinned/osslsigncode_9.9-1.dsc" | cut -d' ' -f1)

while IFS='|' read -r scenario archive snapshot status expected; do
  dir=$work/pin
  rm -rf "$dir" "$work/snapshot"
  mkdir -p "$dir" "$work/snapshot/20990101T000000Z/pool/main/o"
  cp -r "$pkg/$snapshot" "$work/snapshot/20990101T000000Z/pool/main/o/osslsigncode"
  status_=0
  output=$( (
    pinned_version=9.9-1 pinned_dsc_sha256=$pin_sum pinned_snapshot=20990101T000000Z
    snapshot_archive=file://$work/snapshot
    # apt as it answers for an archive that carries ARCHIVE's files (or none, or cannot be read).
    apt_get() {
      echo "$*" >>"$work/apt.runs"
      case "$*" in
        *indextargets*) echo "http://mirror.invalid/debian/" ;;
        *" update") [ "$archive" != unreachable ] ;;
        *" source --download-only osslsigncode=9.9-1") case $archive in
            pinned | other-dsc) cp "$pkg/$archive"/* . ;;
            *) return 100 ;;
          esac ;;
        *" source --download-only osslsigncode") cp "$pkg/later"/* . ;;
        *) return 100 ;;
      esac
    }
    fetch_pinned_source "$dir"
  ) 2>&1) || status_=$?
  [ "$status_" -eq "$status" ] || fail "status $status_, not $status: $output"
  [ "$status" -eq 0 ] || one_line "$output"
  [ -z "$expected" ] || grep -qE -- "$expected" <<<"$output" || fail "expected /$expected/ in: $output"
  if [ "$status" -eq 0 ]; then
    diff -r "$pkg/pinned" "$dir/source" >/dev/null || fail "not the pinned files in $dir/source"
  fi
  ! grep -q 'osslsigncode$' "$work/apt.runs" || fail "it asked apt for an unpinned version"
  ! compgen -G "$dir/source/*9.10*" >/dev/null || fail "it took another version"
  rm -f "$work/apt.runs"
done <<'EOF'
the archive carries the pin|pinned|none|0|
the archive's .dsc is not the pinned one|other-dsc|pinned|1|^verifier: .*/osslsigncode_9.9-1.dsc has sha256 [0-9a-f]{64}, not the pinned [0-9a-f]{64}$
the archive moved on, the snapshot archive has the pin|later|pinned|0|^verifier: http://mirror.invalid/debian/ no longer carries osslsigncode 9.9-1; took its pinned files from the snapshot archive$
the archive cannot be read, the snapshot archive has the pin|unreachable|pinned|0|^verifier: apt could not read http://mirror.invalid/debian/
the archive moved on, the snapshot archive's .dsc is another|later|other-dsc|1|^verifier: .*/osslsigncode_9.9-1.dsc has sha256 [0-9a-f]{64}, not the pinned [0-9a-f]{64}$
the archive moved on, the snapshot archive's tarball is another|later|other-orig|1|^verifier: .*/osslsigncode_9.9.orig.tar.gz has sha256 [0-9a-f]{64}, not the pinned [0-9a-f]{64}$
the archive moved on, the snapshot archive lacks the tarball|later|no-orig|1|^verifier: the snapshot archive gives osslsigncode_9.9-1.dsc but not osslsigncode_9.9.orig.tar.gz: curl: 
the archive moved on, nor has the snapshot archive the pin|later|none|1|^verifier: cannot fetch the pinned osslsigncode 9.9-1 \(http://mirror.invalid/debian/ no longer carries osslsigncode 9.9-1; the snapshot archive gives no osslsigncode_9.9-1.dsc at 20990101T000000Z: .*\): to move the pin, set pinned_version, pinned_dsc_sha256 \(the sha256 of its .dsc\) and pinned_snapshot \(a moment the archive carried it\) in scripts/release/verifier.sh to a version 2.13 or later that Debian's archive carries$
EOF

# --- clean build: a small C program built as osslsigncode is, from an environment that tries to
# reach the build every way it can: dpkg-buildflags' user configuration (with a command in it),
# DEB_* settings that would drop the hardening, a compiler, compiler flags and programs first on
# PATH, apt's configuration, and a variable of the kind Windows tools read.
scenario="a build from a hostile environment"
tiny=$work/tiny
mkdir -p "$tiny" "$work/home/.config/dpkg" "$work/xdg/dpkg"
cat >"$tiny/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.13)
project(tiny C)
add_executable(osslsigncode main.c)
EOF
cat >"$tiny/main.c" <<'EOF'
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  char name[16];
  strcpy(name, argc > 1 ? argv[1] : "osslsigncode");
  printf("%s 2.14, using:\n", name);
  return 0;
}
EOF
for conf in "$work/home/.config/dpkg/buildflags.conf" "$work/xdg/dpkg/buildflags.conf"; do
  printf 'APPEND CFLAGS -DFROM_USER_CONFIG\nAPPEND CPPFLAGS -DX=$(touch %s/ran)\n' "$work" >"$conf"
done
for tool in cc gcc cmake make dpkg-buildflags apt-get curl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
echo 'Dir::Etc::SourceList "/nonexistent";' >"$work/apt.conf"
hostile=(HOME="$work/home" XDG_CONFIG_HOME="$work/xdg" PATH="$work/bin:$PATH"
  DEB_CFLAGS_APPEND=-DFROM_DEB_APPEND DEB_CPPFLAGS_MAINT_STRIP=-D_FORTIFY_SOURCE=2
  DEB_BUILD_MAINT_OPTIONS=hardening=-all DEB_BUILD_OPTIONS=noopt
  CC="$work/bin/cc" CFLAGS=-DFROM_CFLAGS CPPFLAGS=-DFROM_CPPFLAGS 'LDFLAGS=-Wl,-z,lazy'
  CMAKE_C_COMPILER_LAUNCHER="$work/bin/cc" APT_CONFIG="$work/apt.conf"
  APPDATA="$work/appdata;touch $work/ran" ZB_HOSTILE=1)
status_=0
output=$(env "${hostile[@]}" bash -c 'source "$1"; clean_home=$2/clean-home; mkdir -p "$clean_home"
  build_osslsigncode "$2/tiny" "$2/tiny-build" && clean /usr/bin/env' \
  - "$here/verifier.sh" "$work" 2>&1) || status_=$?
[ "$status_" -eq 0 ] || fail "the build failed: $output $(cat "$work/tiny-build.log" 2>/dev/null)"
# What the build's steps get of the environment: no more than this.
leaked=$(grep -vE '^(PATH=/usr/sbin:/usr/bin:/sbin:/bin|HOME=.*/clean-home|LC_ALL=C.UTF-8|https?_proxy=.*|no_proxy=.*)$' \
  <<<"$output" || true)
[ -z "$leaked" ] || fail "the build's environment holds more: $leaked"
flags=$(sed -n 's/^C_FLAGS = //p' "$work/tiny-build/CMakeFiles/osslsigncode.dir/flags.make" || true)
# (Debian 12's dpkg fortifies at level 2; a later one may choose 3.)
for flag in '-D_FORTIFY_SOURCE=[23]' -fstack-protector-strong -O2; do
  grep -qE -- " $flag " <<<" $flags " || fail "the compile lines lack $flag: $flags"
done
! grep -q FROM_ <<<"$flags" || fail "the caller's flags reached the compile lines: $flags"
[ ! -e "$work/ran" ] || fail "the caller's commands ran: $(cat "$work/ran")"
# _FORTIFY_SOURCE turns the strcpy into a checked one.
# (Each listing is read whole before grep -q looks in it: in a pipe, grep -q would stop at its match
# and, under pipefail, a SIGPIPE of objdump's would read as the check failing.)
grep -q '<__strcpy_chk@plt>' <<<"$(objdump -d "$work/tiny-build/osslsigncode")" ||
  fail "the program calls no __strcpy_chk: _FORTIFY_SOURCE did not reach the compiler"
grep -q 'BIND_NOW' <<<"$(readelf -d "$work/tiny-build/osslsigncode")" ||
  fail "the program is not linked with -z now: the linker flags did not reach it"

# --- the repository's own build (make native made it, where the system's osslsigncode is too
# old): its record matches, and it was built with the fortified functions and full RELRO.
scenario="the repository's build of osslsigncode"
built=$verifier_dir/osslsigncode-$pinned_version/osslsigncode
if [ -f "$built.sha256" ]; then
  output=$( (built_verifier "$verifier_dir" && echo "$verifier") 2>&1) ||
    fail "refused: $output"
  checked=$(objdump -d "$built" | grep -o '<__[a-z0-9_]*_chk@plt>' | grep -v __stack_chk_fail |
    sort -u | tr '\n' ' ' || true)
  [ -n "$checked" ] || fail "$built calls no fortified (*_chk) function"
  grep -q 'BIND_NOW' <<<"$(readelf -d "$built")" || fail "$built is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$(readelf -l "$built")" || fail "$built has no RELRO segment"
  echo "$built, as recorded, calls $checked"
elif ! system_verifier; then
  fail "$verifier_dir holds no build and the system's osslsigncode is too old: make native"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "verifier.sh chooses only Debian's package or its own recorded build, takes only the pinned" \
  "source, and builds it in a clean environment with Debian's hardening flags."
