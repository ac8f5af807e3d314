# shellcheck shell=bash
# Sourced by scripts/release/verifier.sh (and so by verify-release.sh), scripts/release/sign.sh and
# the checks of them: the oldest osslsigncode that may verify a file nobody vouches for, and how a
# version is read and compared. Versions before 2.13 have memory corruption flaws that a crafted
# file reaches while it is verified (2.12 fixed a buffer overflow in reading a signature's message
# digest that can run the attacker's code in the verifier, 2.13 those of the page hashes and APPX
# files).

osslsigncode_minimum=2.13

# osslsigncode_version PROGRAM: the version PROGRAM says it is ("osslsigncode 2.9, using:" gives
# 2.9), or "". Only what it says: which osslsigncode may verify is decided by its package's
# version or by its build (scripts/release/verifier.sh), never by this.
osslsigncode_version() {
  "$1" --version 2>/dev/null </dev/null | sed -n '1s/^osslsigncode \([0-9][^ ,]*\).*/\1/p' || true
}

# osslsigncode_new_enough VERSION: whether VERSION (2.14, or Debian's 2.14-1) is at least the
# minimum, compared as Debian compares versions (2.13~rc1 comes before 2.13); an epoch (1:) is
# left out, since the flaws were mended in osslsigncode's own 2.13.
osslsigncode_new_enough() {
  local version=${1#*:}
  [[ $version =~ ^[0-9] ]] &&
    /usr/bin/dpkg --compare-versions "$version" ge "$osslsigncode_minimum" 2>/dev/null
}
