#!/usr/bin/env bash
# Usage: tests/dev/install_deps_test.sh INSTALL_DEPS
# scripts/dev/install-deps.sh on systems it does not know, as their /etc/os-release describes them
# (through ZB_OS_RELEASE): one line on standard error naming the system and the releases it knows,
# status 2, and nothing installed (nothing on standard output, where it says what it installs).
# A Debian it knows goes past that check, to the next one (an unknown set).
set -euo pipefail
install_deps=${1:?usage: $0 INSTALL_DEPS}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# check NAME OS_RELEASE_TEXT EXPECTED_ERROR [SET]: OS_RELEASE_TEXT "-" for no os-release file.
check() {
  local name=$1 text=$2 expected=$3 set=${4:-test} file=$work/$1.os-release status=0
  if [ "$text" = - ]; then file=$work/none; else printf '%s\n' "$text" >"$file"; fi
  ZB_OS_RELEASE=$file "$install_deps" "$set" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 2 ] || [ "$(cat "$work/err")" != "$expected" ] || [ -s "$work/out" ]; then
    echo "FAIL $name: status $status, standard output '$(cat "$work/out")'"
    echo "  error:    $(cat "$work/err")"
    echo "  expected: $expected"
    failures=$((failures + 1))
  fi
}

knows='which this project does not know: it knows Debian 12 (bookworm) and Debian 13 (trixie)'
check NextDebian $'PRETTY_NAME="Debian GNU/Linux 14 (forky)"\nID=debian\nVERSION_CODENAME=forky' \
  "install-deps: this system is Debian GNU/Linux 14 (forky), $knows"
check OldDebian \
  $'PRETTY_NAME="Debian GNU/Linux 11 (bullseye)"\nID=debian\nVERSION_CODENAME=bullseye' \
  "install-deps: this system is Debian GNU/Linux 11 (bullseye), $knows"
# Ubuntu 24.04 names Debian as its kin, not as itself.
check Ubuntu $'PRETTY_NAME="Ubuntu 24.04 LTS"\nID=ubuntu\nID_LIKE=debian\nVERSION_CODENAME=noble' \
  "install-deps: this system is Ubuntu 24.04 LTS, $knows"
# A codename of one release with the ID of another system is not that release.
check OtherSystemNamedTrixie $'PRETTY_NAME="Other OS (trixie)"\nID=other\nVERSION_CODENAME=trixie' \
  "install-deps: this system is Other OS (trixie), $knows"
check NoOsRelease - \
  "install-deps: this system is one that does not say what it is (no os-release), $knows"
check KnownDebianUnknownSet \
  $'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nID=debian\nVERSION_CODENAME=trixie' \
  "install-deps: unknown set 'nonsense'" nonsense

[ "$failures" -eq 0 ] || exit 1
echo "install-deps stops on each system it does not know"
