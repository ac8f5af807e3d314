#!/usr/bin/env bash
# Usage: scripts/release/verify-release.sh SETUP BUILDINFO
# Checks a published setup file the way a player, a mirror or a store reviewer would, with
# osslsigncode: its Authenticode signature verifies, its time stamp (if it has one) verifies, and
# the file with its signature removed has exactly the sha256 that the build record BUILDINFO gives
# for ZorvanBaySetup.exe, so it is the file that build made. It prints the verifier, the signer,
# the time stamp's time and the build's commit; on any mismatch it exits 1 with one line saying why.
# `make verify-release SETUP=file BUILDINFO=file [CAFILE=file] [TSA_CAFILE=file]` runs it.
#
# SETUP is hostile until it verifies, so the verifier must be one without a known flaw that a
# crafted file reaches: osslsigncode 2.13 or later (2.12 fixed a buffer overflow in reading a
# signature's digest that runs the attacker's code, 2.13 memory corruption in the page hashes).
# An older one is refused; scripts/release/verifier.sh, which `make verify-release` runs, gives a
# new enough one. Each run of it on SETUP is bounded (time, memory), and a file it cannot read, or
# that ends it by a signal, is refused with one line too.
#
# Environment:
#   CAFILE        the roots the signature must chain to (PEM); default: the system's roots
#   TSA_CAFILE    the roots the time stamp must chain to (PEM); default: the system's roots
#   OSSLSIGNCODE  the osslsigncode to run (default: the one on PATH), 2.13 or later
set -euo pipefail

setup=${1:-} record=${2:-}
if [ -z "$setup" ] || [ -z "$record" ] || [ $# -ne 2 ]; then
  echo "usage: $0 SETUP BUILDINFO (make verify-release SETUP=file BUILDINFO=file" \
    "[CAFILE=file] [TSA_CAFILE=file])" >&2
  exit 2
fi
osslsigncode=${OSSLSIGNCODE:-osslsigncode}
system_roots=/etc/ssl/certs/ca-certificates.crt
cafile=${CAFILE:-$system_roots}
tsa_cafile=${TSA_CAFILE:-$system_roots}

fail() {
  echo "verify-release: $*" >&2
  exit 1
}

# shellcheck source=scripts/release/osslsigncode-version.sh
source "$(dirname "${BASH_SOURCE[0]}")/osslsigncode-version.sh"
minimum=$osslsigncode_minimum
verifier=$(command -v "$osslsigncode") ||
  fail "cannot find $osslsigncode: make verify-release gives one (scripts/release/verifier.sh)"
version=$(osslsigncode_version "$verifier")
[ -n "$version" ] || fail "$verifier does not say which osslsigncode version it is"
osslsigncode_new_enough "$version" ||
  fail "refusing osslsigncode $version ($verifier): before $minimum a crafted signature can run" \
    "code in whoever verifies it; make verify-release builds a newer one" \
    "(scripts/release/verifier.sh)"

for file in "$setup" "$record" "$cafile" "$tsa_cafile"; do
  [ -r "$file" ] || fail "cannot read $file"
done
[ -s "$setup" ] || fail "$setup is empty"
# The build record's line for the setup file: " <sha256> <size> ZorvanBaySetup.exe".
expected=$(awk '/^Checksums-Sha256:/ { in_sums = 1; next }
  in_sums && /^ / && $3 == "ZorvanBaySetup.exe" { print $1; exit }
  in_sums && !/^ / { in_sums = 0 }' "$record")
[[ $expected =~ ^[0-9a-f]{64}$ ]] || fail "$record gives no sha256 for ZorvanBaySetup.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_verifier REPORT ARGS...: runs osslsigncode ARGS on the file, its output in REPORT, and gives
# its status; ends the check when it did not end by itself. It gets a minute and 2 GiB of memory
# (a table that claims gigabytes must not take them), and the C library's own reports of a fault
# it caught go to REPORT, not to the terminal.
run_verifier() {
  local report=$1 status=0
  shift
  # The outer subshell waits for it, so that bash's own note of a signal ("Aborted") goes nowhere.
  (
    (
      ulimit -v $((2 * 1024 * 1024))
      LIBC_FATAL_STDERR_=1 exec timeout -k 5 60 "$verifier" "$@"
    ) </dev/null >"$report" 2>&1
    # Not dead: without a command after it, bash runs the inner subshell in place of the outer
    # one, and the note of the signal reaches the terminal after all.
    exit $?
  ) 2>/dev/null || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "osslsigncode did not finish with $setup within a minute"
  elif [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then  # bash's 128 + the signal's number
    fail "osslsigncode was ended by signal $(kill -l "$status") on $setup, a malformed or" \
      "crafted file: $(grep -m1 . "$report" || true)"
  fi
  return "$status"
}

# The signature. osslsigncode's verdict covers the file's digest and the signer's chain; a time
# stamp that fails to verify it reports but does not count, so that is read from its report.
# First what makes the file unreadable as a signed program, each in osslsigncode's words.
status=0
run_verifier "$work/report" verify -in "$setup" -CAfile "$cafile" -TSA-CAfile "$tsa_cafile" ||
  status=$?
report=$work/report
signatures=$(grep -c '^Signature Index: ' "$report" || true)
if grep -q 'Unrecognized file type\|unsupported input file type' "$report"; then
  fail "$setup is not a Windows program that osslsigncode can read"
elif grep -q 'Ignoring PE signature not at the end of the file' "$report"; then
  fail "$setup's certificate table does not end where the file ends: it claims bytes the file" \
    "does not have, or more follows it"
elif length=$(sed -n 's/^Invalid digest length in signature: \([0-9-]*\).*/\1/p' "$report") &&
  [ -n "$length" ]; then
  fail "$setup's signature gives a digest of $length bytes, which no hash has: a malformed or" \
    "crafted signature"
elif grep -q 'No signature found' "$report"; then
  fail "$setup is not signed"
elif grep -q 'Unable to extract existing signature' "$report"; then
  fail "$setup's signature cannot be read: it is cut short or malformed"
elif [ "$signatures" -gt 1 ]; then
  fail "$setup carries $signatures signatures, one nested in another; a release is signed once"
elif grep -q 'Calculated message digest.*MISMATCH' "$report"; then
  fail "$setup was changed after it was signed: its contents do not match its signature"
elif [ "$status" -ne 0 ] || ! grep -q '^Signature verification: ok' "$report"; then
  if grep -q 'Signer #0' "$report"; then
    fail "$setup's signature does not chain to a root in $cafile"
  fi
  reason=$(grep -m1 -i 'error\|fail\|invalid' "$report" || true)
  fail "$setup's signature does not verify:" \
    "${reason:-osslsigncode gives no reason (status $status)}"
fi
# The signer: the first subject after "Signer's certificate:".
signer=$(awk '/^Signer.s certificate:/ { found = 1 }
  found && /Subject:/ { sub(/^[^:]*: */, ""); print; exit }' "$report")
# The time: "Timestamp time: ...".
stamped=$(sed -n 's/^[[:space:]]*Timestamp time: *//p' "$report" | head -n 1)
if [ -n "$stamped" ]; then
  grep -q '^Timestamp Server Signature verification: ok' "$report" ||
    fail "$setup's time stamp ($stamped) does not verify against $tsa_cafile"
  time_stamp="$stamped, verified"
elif grep -q 'Timestamp is not available' "$report"; then
  time_stamp="none: the signature stops being valid when the signer's certificate expires"
else
  fail "cannot tell whether $setup has a time stamp: osslsigncode's report names none"
fi

# The file as built: the signed file without its signature.
run_verifier "$work/removed" remove-signature -in "$setup" -out "$work/unsigned.exe" ||
  fail "cannot remove $setup's signature: $(head -n 1 "$work/removed")"
actual=$(sha256sum <"$work/unsigned.exe" | cut -d' ' -f1)
[ "$actual" = "$expected" ] ||
  fail "$setup without its signature has sha256 $actual; $record gives $expected: another build"

commit=$(sed -n 's/^Source-Commit: //p' "$record" | head -n 1)
echo "Verifier:   osslsigncode $version ($verifier)"
echo "Signer:     $signer"
echo "Time stamp: $time_stamp"
echo "Build:      commit ${commit:-unknown}; without its signature the file is the one built" \
  "($actual)"
echo "verify-release: $setup is good"
