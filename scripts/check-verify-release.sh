#!/usr/bin/env bash
# Usage: scripts/check-verify-release.sh DIST_DIR WORK_DIR
# Checks scripts/verify-release.sh (make verify-release) on setup files signed the way a
# distributor signs them (scripts/sign.sh, with a time stamp from a loopback RFC 3161 server that
# it starts on 127.0.0.1 and stops), under throwaway roots:
#   good        a signed, time-stamped setup file and its build record: accepted, naming the
#               signer and the time stamp's time
#   no stamp    signed without a time stamp: accepted, saying it has none
#   and refused, with one line saying why: a byte of code changed after signing, a file signed by
#   a certificate of another root, an unsigned file, the build record of another build, a time
#   stamp whose root is not trusted.
# DIST_DIR is only read; WORK_DIR is made afresh and removed. OSSLSIGNCODE chooses the osslsigncode
# (default: the one on PATH). Registered as a CTest test.
set -euo pipefail

dist=${1:?usage: $0 DIST_DIR WORK_DIR}
work=${2:?usage: $0 DIST_DIR WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
verify=$here/verify-release.sh
# shellcheck source=scripts/test-pki.sh
source "$here/test-pki.sh"
need_release_files "$dist"

rm -rf "$work"
mkdir -p "$work/pki" "$work/other"
work=$(cd "$work" && pwd)
tsa_pid=
trap 'tsa_stop; rm -rf "$work"' EXIT

# The distributor's root, which issues the signer's and the time-stamper's certificates, and
# another root with its own signer.
pki_root "$work/pki"
pki_root "$work/other"
for who in signer other; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/$who.key" 2>/dev/null
  openssl pkey -in "$work/$who.key" -pubout -out "$work/$who.pub"
done
pki_code_signing "$work/pki" "/CN=Zorvan Bay release signer" "$work/signer.pub" "$work/signer.pem"
pki_code_signing "$work/other" "/CN=Someone else" "$work/other.pub" "$work/other.pem"

# signed NAME CERT KEY [TIMESTAMP_URL]: a copy of DIST_DIR in WORK_DIR/NAME, signed by sign.sh.
signed() {
  local name=$1 cert=$2 key=$3 url=${4:-}
  mkdir -p "$work/$name"
  cp "$dist/ZorvanBay.exe" "$dist/ZorvanBaySetup.exe" "$dist/BUILDINFO.txt" "$work/$name/"
  env -u KEY_PASS_FILE -u SIGN_KEY_PASSWORD -u PKCS11_MODULE TIMESTAMP_URL="$url" \
    "$here/sign.sh" "$cert" "$key" "$work/$name" >/dev/null
}
tsa_start "$work/pki" reply
signed good "$work/signer.pem" "$work/signer.key" "$tsa_url"
tsa_stop
signed unstamped "$work/signer.pem" "$work/signer.key"
signed stranger "$work/other.pem" "$work/other.key"
mkdir -p "$work/unsigned"
cp "$dist/ZorvanBaySetup.exe" "$work/unsigned/"

# A byte of code changed after signing.
mkdir -p "$work/changed"
cp "$work/good/ZorvanBaySetup.exe" "$work/changed/"
changed=$work/changed/ZorvanBaySetup.exe
change_code_byte "$changed"
if cmp -s "$changed" "$work/good/ZorvanBaySetup.exe"; then
  echo "the byte did not change" >&2
  exit 1
fi

# Another build's record: this build's, with the setup file's sum that of another file.
other_sum=$(sha256sum <"$dist/BUILDINFO.txt" | cut -d' ' -f1)
sed "s/^ [0-9a-f]\{64\} \([0-9]* ZorvanBaySetup.exe\)\$/ $other_sum \1/" \
  "$work/good/BUILDINFO.txt" >"$work/another-build.txt"
if cmp -s "$work/another-build.txt" "$work/good/BUILDINFO.txt"; then
  echo "sed made no other record" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL ($scenario): $*" >&2
  failures=$((failures + 1))
}

root=$work/pki/root.pem
while IFS='|' read -r scenario setup record tsa_root expected_status expected; do
  status=0
  output=$(env CAFILE="$root" TSA_CAFILE="$work/$tsa_root/root.pem" \
    "$verify" "$work/$setup" "$work/$record" 2>&1) || status=$?
  [ "$status" -eq "$expected_status" ] || fail "status $status, not $expected_status: $output"
  if [ "$expected_status" -ne 0 ]; then
    [ "$(wc -l <<<"$output")" -eq 1 ] || fail "not one line: $output"
  fi
  # Each expected line, separated by " && ", appears in the output.
  while IFS= read -r line; do
    grep -qE -- "$line" <<<"$output" || fail "expected /$line/ in: $output"
  done < <(sed 's/ && /\n/g' <<<"$expected")
done <<'EOF'
good|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|pki|0|^Signer: +/CN=Zorvan Bay release signer$ && ^Time stamp: [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} 20[0-9]{2} GMT, verified$ && ^verify-release: .*good/ZorvanBaySetup.exe is good$
no time stamp|unstamped/ZorvanBaySetup.exe|unstamped/BUILDINFO.txt|pki|0|^Signer: +/CN=Zorvan Bay release signer$ && ^Time stamp: none && is good$
changed after signing|changed/ZorvanBaySetup.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*changed/ZorvanBaySetup.exe was changed after it was signed
signed by another root's certificate|stranger/ZorvanBaySetup.exe|stranger/BUILDINFO.txt|pki|1|^verify-release: .*stranger/ZorvanBaySetup.exe's signature does not chain to a root in .*/pki/root.pem$
unsigned|unsigned/ZorvanBaySetup.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*unsigned/ZorvanBaySetup.exe is not signed$
another build's record|good/ZorvanBaySetup.exe|another-build.txt|pki|1|^verify-release: .*good/ZorvanBaySetup.exe without its signature has sha256 [0-9a-f]{64}; .*another-build.txt gives [0-9a-f]{64}: another build$
time stamp from an untrusted root|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|other|1|^verify-release: .*good/ZorvanBaySetup.exe's time stamp \(.*\) does not verify against
EOF

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "verify-release accepts a signed release and its record, and refuses each mismatch."
