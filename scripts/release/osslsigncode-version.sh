# Sourced by scripts/release/verifier.sh, scripts/release/verify-release.sh and
# tests/release/check-verify-release.sh: the oldest osslsigncode that may verify a file nobody
# vouches for, and how a version is read and compared. Versions before 2.13 have memory corruption
# flaws that a crafted file reaches while it is verified (2.12 fixed a buffer overflow in reading a
# signature's message digest that can run the attacker's code in the verifier, 2.13 those of the
# page hashes and APPX files).

osslsigncode_minimum=2.13

# osslsigncode_version PROGRAM: the version osslsigncode says it is ("osslsigncode 2.9, using:"),
# or "".
osslsigncode_version() {
  "$1" --version 2>/dev/null </dev/null | sed -n '1s/^osslsigncode \([0-9][0-9.]*\).*/\1/p' || true
}

# osslsigncode_new_enough VERSION: whether VERSION (2.14, or Debian's 2.14-1) is at least the
# minimum.
osslsigncode_new_enough() {
  local oldest
  oldest=$(printf '%s\n' "$osslsigncode_minimum" "$1" | sort -V | head -n 1)
  [ -n "$1" ] && [ "$oldest" = "$osslsigncode_minimum" ]
}
