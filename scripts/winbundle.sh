#!/usr/bin/env bash
# Makes the Windows test bundle, one folder that runs the Windows test programs natively on
# Windows 10 or 11 (CI's Windows jobs, or a release manager by hand):
#   run-tests.cmd      runs each test program, results in results\<program>.xml
#   *_tests.exe        the Windows test programs (build/wintest): e2e_tests.exe, pwsh_tests.exe,
#                      win32_tests.exe
#   tools\             the Windows helpers e2e_tests.exe runs (build/win/tests/tools), and the
#                      records sample its reader is checked against
#   dist\              a copy of the release files under test
#   signing\           for Windows' own judgement of a signature as `make sign` makes one:
#                      signed.exe, the release setup file signed by scripts/sign.sh with a test
#                      certificate made here and time-stamped by a loopback time-stamp server;
#                      tampered.exe, the same with one byte of code changed after signing; and
#                      root.cer, the test root both chain to. The CI's Windows job trusts that
#                      root on its throwaway runner and asks Windows; run-tests.cmd does not (a
#                      release manager's trust store is left alone).
# The folder is made afresh, so nothing of an earlier bundle or run stays in it.
# usage: winbundle.sh WIN_BUILD WINTEST_BUILD DIST_DIR BUNDLE_DIR
set -euo pipefail

win=$1 wintest=$2 dist=$3 bundle=$4
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$bundle"
mkdir -p "$bundle/tools" "$bundle/dist"
for program in e2e/e2e_tests.exe pwsh/pwsh_tests.exe win32/win32_tests.exe; do
  cp "$wintest/tests/$program" "$bundle/"
done
for tool in runner.exe standin.exe standin-console.exe startpath.exe scanner.exe shortpath.exe \
  boxreader.exe pidreuse.exe canary.dll; do
  cp "$win/tests/tools/$tool" "$bundle/tools/"
done
cp "$root/tests/tools/records.sample" "$bundle/tools/"
cp "$dist"/* "$bundle/dist/"

# The signed copies. The setup file as built: if dist/ was signed already, without that signature.
# shellcheck source=scripts/test-pki.sh
source "$root/scripts/test-pki.sh"
pki=$(mktemp -d)
tsa_pid=
trap 'tsa_stop; rm -rf "$pki"' EXIT
mkdir -p "$bundle/signing" "$pki/dist"
if osslsigncode extract-signature -in "$dist/ZorvanBaySetup.exe" -out "$pki/signature" \
  >/dev/null 2>&1; then
  osslsigncode remove-signature -in "$dist/ZorvanBaySetup.exe" -out "$pki/dist/ZorvanBay.exe" \
    >/dev/null
else
  cp "$dist/ZorvanBaySetup.exe" "$pki/dist/ZorvanBay.exe"
fi
cp "$pki/dist/ZorvanBay.exe" "$pki/dist/ZorvanBaySetup.exe"
pki_root "$pki"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$pki/signer.key" 2>/dev/null
openssl pkey -in "$pki/signer.key" -pubout -out "$pki/signer.pub"
pki_code_signing "$pki" "/CN=Zorvan Bay Windows test signer" "$pki/signer.pub" "$pki/signer.pem"
tsa_start "$pki" reply
# Signed by make sign's own script, with a key file and the loopback time stamp.
if ! env -u KEY_PASS_FILE -u SIGN_KEY_PASSWORD -u PKCS11_MODULE TIMESTAMP_URL="$tsa_url" \
  "$root/scripts/sign.sh" "$pki/signer.pem" "$pki/signer.key" "$pki/dist" >"$pki/log" 2>&1 ||
  ! osslsigncode verify -in "$pki/dist/ZorvanBaySetup.exe" -CAfile "$pki/root.pem" \
    -TSA-CAfile "$pki/root.pem" >>"$pki/log" 2>&1; then
  echo "winbundle: the test signature for Windows failed:" >&2
  cat "$pki/log" >&2
  exit 1
fi
tsa_stop
cp "$pki/dist/ZorvanBaySetup.exe" "$bundle/signing/signed.exe"
cp "$bundle/signing/signed.exe" "$bundle/signing/tampered.exe"
change_code_byte "$bundle/signing/tampered.exe"
osslsigncode verify -in "$bundle/signing/tampered.exe" -CAfile "$pki/root.pem" \
  -TSA-CAfile "$pki/root.pem" >"$pki/tampered.log" 2>&1 || true
if ! grep -q 'Calculated message digest.*MISMATCH' "$pki/tampered.log"; then
  echo "winbundle: changing a byte of tampered.exe's code did not break its signature" >&2
  exit 1
fi
cp "$pki/root.cer" "$bundle/signing/root.cer"
# cmd.exe reads a batch file by lines ending in CR LF; with LF alone some of its parsing (labels,
# blocks) goes wrong.
sed 's/$/\r/' "$root/scripts/run-tests.cmd" >"$bundle/run-tests.cmd"
echo "Made $bundle: run run-tests.cmd in it on Windows"
