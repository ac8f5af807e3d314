#!/usr/bin/env bash
# Makes the Windows test bundle, one folder that runs the Windows test programs natively on
# Windows 10 or 11 (CI's Windows jobs, or a release manager by hand):
#   run-tests.cmd      runs each test program, results in results\<program>.xml, then checks
#                      them against cases.txt
#   cases.txt          each test program's cases, as GoogleTest lists them, each marked "run" or
#                      "skip" (tests/windows-skips.txt names the cases that skip on Windows)
#   *_tests.exe        the Windows test programs (build/wintest): e2e_tests.exe, pwsh_tests.exe,
#                      win32_tests.exe
#   tools\             the Windows helpers e2e_tests.exe runs (build/win/tests/tools), and the
#                      records sample its reader is checked against
#   dist\              a copy of the release files under test
#   signing\           for Windows' own judgement of a signature as `make sign` makes one:
#                      signed.exe, the release setup file signed by scripts/release/sign.sh with a
#                      test certificate made here and time-stamped by a loopback time-stamp server;
#                      tampered.exe, the same with one byte of code changed after signing; and
#                      root.cer, the test root both chain to. The CI's Windows job trusts that root
#                      on its throwaway runner and asks Windows; run-tests.cmd does not (a release
#                      manager's trust store is left alone).
# The folder is made afresh, so nothing of an earlier bundle or run stays in it. The programs are
# run under Wine to list their cases, in a prefix of their own in WINTEST_BUILD, made once.
# usage: winbundle.sh WIN_BUILD WINTEST_BUILD DIST_DIR BUNDLE_DIR
set -euo pipefail

win=$1 wintest=$2 dist=$3 bundle=$4
root=$(cd "$(dirname "$0")/../.." && pwd)

rm -rf "$bundle"
mkdir -p "$bundle/tools" "$bundle/dist"
for program in e2e/e2e_tests.exe pwsh/pwsh_tests.exe win32/win32_tests.exe; do
  cp "$wintest/tests/$program" "$bundle/"
done
for tool in runner.exe standin.exe standin-console.exe startpath.exe scanner.exe shortpath.exe \
  boxreader.exe pidreuse.exe casecheck.exe canary.dll; do
  cp "$win/tests/tools/$tool" "$bundle/tools/"
done
cp "$root/tests/tools/records.sample" "$bundle/tools/"
cp "$dist"/* "$bundle/dist/"

# The cases. A program's listing is "Suite." lines, each followed by its cases indented by two
# spaces, a parameterised case's value after "  # ".
wine64=/usr/lib/wine/wine64
WINEPREFIX="$(cd "$wintest" && pwd)/list-prefix"
export WINEPREFIX WINEDEBUG=-all
# shellcheck source=scripts/lib/wine-machine.sh
source "$root/scripts/lib/wine-machine.sh"
make_prefix "$wintest" >/dev/null
mapfile -t skips < <(grep -v '^#' "$root/tests/windows-skips.txt" | grep -v '^$')
declare -A matched=()
: >"$bundle/cases.txt"
for program in e2e_tests pwsh_tests win32_tests; do
  if ! listing=$(env -u DISPLAY -u WAYLAND_DISPLAY "$wine64" "$bundle/$program.exe" \
    --gtest_list_tests </dev/null 2>"$wintest/list-$program.log" | tr -d '\r'); then
    echo "winbundle: $program.exe could not list its cases:" >&2
    cat "$wintest/list-$program.log" >&2
    exit 1
  fi
  cases=0
  while IFS= read -r line; do
    if [[ $line != " "* ]]; then
      suite=$line
      continue
    fi
    name=${line#  }
    name=${name%%  #*}
    mark=run
    for skip in "${skips[@]}"; do
      # shellcheck disable=SC2053  # the pattern is a glob, matched as one
      if [ "${skip%% *}" = "$program" ] && [[ $suite$name == ${skip#* } ]]; then
        mark=skip
        matched[$skip]=1
      fi
    done
    printf '%s\t%s\t%s\n' "$program" "$suite$name" "$mark" >>"$bundle/cases.txt"
    cases=$((cases + 1))
  done <<<"$listing"
  if [ "$cases" -eq 0 ]; then
    echo "winbundle: $program.exe lists no case" >&2
    exit 1
  fi
done
for skip in "${skips[@]}"; do
  if [ -z "${matched[$skip]:-}" ]; then
    echo "winbundle: tests/windows-skips.txt names no case of the programs: $skip" >&2
    exit 1
  fi
done

# The signed copies. The setup file as built: if dist/ was signed already, without that signature.
# shellcheck source=scripts/lib/test-pki.sh
source "$root/scripts/lib/test-pki.sh"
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
if ! env -u KEY_PASS_FILE -u SIGN_KEY_PASSWORD -u PKCS11_MODULE -u NO_TIMESTAMP \
  TIMESTAMP_URL="$tsa_url" "$root/scripts/release/sign.sh" "$pki/signer.pem" "$pki/signer.key" \
  "$pki/dist" >"$pki/log" 2>&1 ||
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
sed 's/$/\r/' "$root/scripts/windows/run-tests.cmd" >"$bundle/run-tests.cmd"
echo "Made $bundle: run run-tests.cmd in it on Windows"
