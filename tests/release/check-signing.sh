#!/usr/bin/env bash
# Usage: tests/release/check-signing.sh DIST_DIR
# Makes a throwaway self-signed code-signing certificate and a password-protected key, then signs
# copies of DIST_DIR's two executables with scripts/release/sign.sh, the password coming each of
# the ways it may, and through make sign with the certificate, key and password file under a name
# holding quotes, "$(...)" and backquotes (no command in it may run). Checks: both signatures
# verify against that certificate, the two files stay identical, the SBOM gives the signed file's
# sums, SHA256SUMS matches them, the password shows up in no output and no file, and nothing is
# left behind. It signs without a time stamp (NO_TIMESTAMP=1), and checks that sign.sh then
# says the signature lapses with the certificate, naming its end date. Also: signing with no
# TIMESTAMP_URL and no NO_TIMESTAMP=1 (or both, or another NO_TIMESTAMP), a wrong password or a
# second signing fails and leaves the files exactly as they were, saying so in one line. DIST_DIR
# itself is only read. Registered as a CTest test; its harness is signing-harness.sh.
set -euo pipefail

dist=${1:?usage: $0 DIST_DIR}
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/release/signing-harness.sh
source "$project/tests/release/signing-harness.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The files make sign signs (the two executables) or leaves as they are (the SBOM).
files=(ZorvanBay.exe ZorvanBaySetup.exe ZorvanBay.cdx.json)
need_release_files "$dist" "${files[@]}"

# The throwaway signer. The password has blanks, quotes and a "$(...)" that would run if anything
# let the shell read it, and a random part, so finding it anywhere means it leaked from here.
password="Zorvan test \$(touch $work/ran) 'pass' \"word\" $RANDOM$RANDOM"
wrong="not the password $RANDOM$RANDOM"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Zorvan Bay throwaway signer" \
  -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" -passout "file:$work/password" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
grep -q 'ENCRYPTED PRIVATE KEY' "$work/key.pem"
printf '%s\n' "$wrong" >"$work/wrong"

signer=("$work/cert.pem" "$work/key.pem")
secrets=("$password" "$wrong") secret_name=password

# make sign as a distributor runs it, in a tree of its own: the repository's Makefile and scripts,
# and the copy as its dist/. The certificate, key and password file lie in a folder whose name
# holds quotes, a "$(...)" and backquotes, which leave the file "ran" in the tree if a shell reads
# the name as code.
mkdir "$work/tree"
ln -s "$project/Makefile" "$project/scripts" ../dist "$work/tree/"
odd="$work/it's a \"quoted\" \$(touch ran) \`touch ran\`, the name's"
mkdir "$odd"
cp "${signer[@]}" "$work/password" "$odd/"

# Signing succeeds whichever way the password comes, and through make sign.
for scenario in "make sign, odd names" KEY_PASS_FILE SIGN_KEY_PASSWORD; do
  fresh_dist "${files[@]}"
  case $scenario in
    KEY_PASS_FILE) run_sign "${signer[@]}" KEY_PASS_FILE="$work/password" NO_TIMESTAMP=1 ;;
    SIGN_KEY_PASSWORD) run_sign "${signer[@]}" SIGN_KEY_PASSWORD="$password" NO_TIMESTAMP=1 ;;
    make*)
      run_signing make -s -C "$work/tree" sign CERT="$odd/cert.pem" KEY="$odd/key.pem" \
        KEY_PASS_FILE="$odd/password" NO_TIMESTAMP=1
      [ ! -e "$work/tree/ran" ] || fail "a name given to make sign ran a command"
      ;;
  esac
  no_leak
  if [ "$status" -ne 0 ]; then
    fail "sign.sh ended with status $status: $output"
    continue
  fi
  # The throwaway certificate's end date, as openssl prints it ("Mar  4 10:12:31 2027 GMT").
  expires=$(openssl x509 -in "$work/cert.pem" -noout -enddate | sed 's/^notAfter=//')
  grep -qxF "sign: no time stamp (NO_TIMESTAMP=1): the signature lapses with the certificate, on\
 $expires, after which Windows no longer accepts it" <<<"$output" ||
    fail "no word of the signature lapsing with the certificate on $expires: $output"
  for file in ZorvanBay.exe ZorvanBaySetup.exe; do
    if ! verified=$(osslsigncode verify -in "$work/dist/$file" -CAfile "$work/cert.pem" 2>&1); then
      fail "$file does not verify: $verified"
    elif ! grep -q 'Subject: /CN=Zorvan Bay throwaway signer' <<<"$verified"; then
      fail "$file is not signed by the throwaway certificate: $verified"
    fi
  done
  cmp -s "$work/dist/ZorvanBay.exe" "$work/dist/ZorvanBaySetup.exe" ||
    fail "the two signed files differ"
  cmp -s "$work/dist/ZorvanBay.exe" "$dist/ZorvanBay.exe" && fail "ZorvanBay.exe is unchanged"
  (cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 ||
    fail "SHA256SUMS does not match the signed files: $(cat "$work/dist/SHA256SUMS")"
  # The rewritten sums cover the SBOM too, which now describes the signed file: its sums are the
  # signed file's, and all else is as built.
  listed=$'ZorvanBay.cdx.json\nZorvanBay.exe\nZorvanBaySetup.exe'
  [ "$(cut -c67- "$work/dist/SHA256SUMS")" = "$listed" ] ||
    fail "SHA256SUMS should list the SBOM and the two files: $(cat "$work/dist/SHA256SUMS")"
  sums=$(jq -r '.metadata.component.hashes[].content' "$work/dist/ZorvanBay.cdx.json")
  [ "$sums" = "$(sha256sum <"$work/dist/ZorvanBay.exe" | cut -d' ' -f1
    sha512sum <"$work/dist/ZorvanBay.exe" | cut -d' ' -f1)" ] ||
    fail "the SBOM does not give the signed file's sums: $sums"
  unsummed='del(.serialNumber, .metadata.component.hashes,
    .metadata.component.externalReferences[].hashes)'
  [ "$(jq "$unsummed" "$work/dist/ZorvanBay.cdx.json")" = "$(jq "$unsummed" \
    "$dist/ZorvanBay.cdx.json")" ] || fail "signing changed the SBOM beyond the file's sums"
done

# A signed file is not signed again.
scenario="second signing"
signed=$(sha256sum "$work/dist/ZorvanBay.exe")
run_sign "${signer[@]}" KEY_PASS_FILE="$work/password" NO_TIMESTAMP=1
no_leak
[ "$status" -ne 0 ] || fail "signing a signed file succeeded"
grep -q 'already signed' <<<"$output" || fail "no word of the file being signed: $output"
[ "$(sha256sum "$work/dist/ZorvanBay.exe")" = "$signed" ] || fail "the signed file changed"

# A wrong password fails in one line and leaves the files as they were.
for scenario in "wrong KEY_PASS_FILE" "wrong SIGN_KEY_PASSWORD"; do
  fresh_dist "${files[@]}"
  before=$(dist_state)
  if [ "$scenario" = "wrong KEY_PASS_FILE" ]; then
    run_sign "${signer[@]}" KEY_PASS_FILE="$work/wrong" NO_TIMESTAMP=1
  else
    run_sign "${signer[@]}" SIGN_KEY_PASSWORD="$wrong" NO_TIMESTAMP=1
  fi
  no_leak
  refused '^sign: cannot read the private key .*wrong password' "$before"
done

# No signature without a time stamp by accident: without TIMESTAMP_URL, only NO_TIMESTAMP=1 signs.
# Each refusal is one line, and the copy stays byte for byte and date for date as it was.
while IFS='|' read -r scenario settings expected; do
  fresh_dist "${files[@]}"
  before=$(dist_state)
  read -ra settings <<<"$settings"
  run_sign "${signer[@]}" KEY_PASS_FILE="$work/password" ${settings[@]+"${settings[@]}"}
  no_leak
  refused "$expected" "$before"
done <<'EOF'
neither TIMESTAMP_URL nor NO_TIMESTAMP||^sign: no TIMESTAMP_URL: .* or NO_TIMESTAMP=1 to sign without a time stamp, a signature that stops being valid when the certificate expires$
NO_TIMESTAMP empty|NO_TIMESTAMP=|^sign: no TIMESTAMP_URL: give your CA's RFC 3161 time-stamp server
NO_TIMESTAMP other than 1|NO_TIMESTAMP=yes|^sign: NO_TIMESTAMP is 'yes': give NO_TIMESTAMP=1, or leave it out$
NO_TIMESTAMP=0|NO_TIMESTAMP=0|^sign: NO_TIMESTAMP is '0'
both NO_TIMESTAMP=1 and TIMESTAMP_URL|NO_TIMESTAMP=1 TIMESTAMP_URL=http://127.0.0.1:9/|^sign: NO_TIMESTAMP=1 and TIMESTAMP_URL are both given: choose one$
EOF

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "Signed copies of $dist verify against a throwaway certificate; the password never showed."
