#!/usr/bin/env bash
# Usage: scripts/verify-release.sh SETUP BUILDINFO
# Checks a published setup file the way a player, a mirror or a store reviewer would, with
# osslsigncode: its Authenticode signature verifies, its time stamp (if it has one) verifies, and
# the file with its signature removed has exactly the sha256 that the build record BUILDINFO gives
# for ZorvanBaySetup.exe, so it is the file that build made. It prints the signer, the time stamp's
# time and the build's commit; on any mismatch it exits 1 with one line saying why.
# `make verify-release SETUP=file BUILDINFO=file [CAFILE=file] [TSA_CAFILE=file]` runs it.
#
# Environment:
#   CAFILE        the roots the signature must chain to (PEM); default: the system's roots
#   TSA_CAFILE    the roots the time stamp must chain to (PEM); default: the system's roots
#   OSSLSIGNCODE  the osslsigncode to run (default: the one on PATH)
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

for file in "$setup" "$record" "$cafile" "$tsa_cafile"; do
  [ -r "$file" ] || fail "cannot read $file"
done
# The build record's line for the setup file: " <sha256> <size> ZorvanBaySetup.exe".
expected=$(awk '/^Checksums-Sha256:/ { in_sums = 1; next }
  in_sums && /^ / && $3 == "ZorvanBaySetup.exe" { print $1; exit }
  in_sums && !/^ / { in_sums = 0 }' "$record")
[[ $expected =~ ^[0-9a-f]{64}$ ]] || fail "$record gives no sha256 for ZorvanBaySetup.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The signature. osslsigncode's verdict covers the file's digest and the signer's chain; a time
# stamp that fails to verify it reports but does not count, so that is read from its report.
status=0
"$osslsigncode" verify -in "$setup" -CAfile "$cafile" -TSA-CAfile "$tsa_cafile" </dev/null \
  >"$work/report" 2>&1 || status=$?
report=$work/report
if grep -q 'No signature found' "$report"; then
  fail "$setup is not signed"
elif grep -q 'Calculated message digest.*MISMATCH' "$report"; then
  fail "$setup was changed after it was signed: its contents do not match its signature"
elif [ "$status" -ne 0 ] || ! grep -q '^Signature verification: ok' "$report"; then
  if grep -q 'Signer #0' "$report"; then
    fail "$setup's signature does not chain to a root in $cafile"
  fi
  fail "$setup's signature does not verify: $(grep -m1 -i 'error\|fail' "$report")"
fi
# The signer: the first subject after "Signer's certificate:".
signer=$(awk '/^Signer.s certificate:/ { found = 1 }
  found && /Subject:/ { sub(/^[^:]*: */, ""); print; exit }' "$report")
# The time: "Timestamp time: ..." (osslsigncode 2.9) or "The signature is timestamped: ..." (2.5).
stamped=$(sed -n 's/^[[:space:]]*Timestamp time: *//p; s/^The signature is timestamped: *//p' \
  "$report" | head -n 1)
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
"$osslsigncode" remove-signature -in "$setup" -out "$work/unsigned.exe" </dev/null \
  >"$work/removed" 2>&1 || fail "cannot remove $setup's signature: $(head -n 1 "$work/removed")"
actual=$(sha256sum <"$work/unsigned.exe" | cut -d' ' -f1)
[ "$actual" = "$expected" ] ||
  fail "$setup without its signature has sha256 $actual; $record gives $expected: another build"

commit=$(sed -n 's/^Source-Commit: //p' "$record" | head -n 1)
echo "Signer:     $signer"
echo "Time stamp: $time_stamp"
echo "Build:      commit ${commit:-unknown}; without its signature the file is the one built" \
  "($actual)"
echo "verify-release: $setup is good"
