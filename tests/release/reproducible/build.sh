#!/usr/bin/env bash
# The build of the small project that tests/release/check_reproducible_test.sh gives
# tests/release/check-reproducible.sh: the files the real `make` leaves in dist/, made reproducibly
# (the same bytes from any folder at any time, dated SOURCE_DATE_EPOCH where it is set). Each of
# the test's cases changes one line of it, or of scripts/.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p build/win dist
echo "the program" >build/win/ZorvanBay.exe
echo "the program's map" >build/win/ZorvanBay.map
cp build/win/ZorvanBay.exe dist/ZorvanBay.exe
cp dist/ZorvanBay.exe dist/ZorvanBaySetup.exe
echo "The notices." >dist/THIRD-PARTY-NOTICES.txt
scripts/release/sbom.sh . build/win/ZorvanBay.map dist
{
  echo "Version: $(scripts/release/version.sh .)"
  echo "Source-Commit: unknown"
  echo "Source-Date-Epoch: ${SOURCE_DATE_EPOCH:-unset}"
  echo "Checksums-Sha256:"
  for file in THIRD-PARTY-NOTICES.txt ZorvanBay.exe ZorvanBaySetup.exe; do
    echo " $(sha256sum <"dist/$file" | cut -c1-64) $(stat -c %s "dist/$file") $file"
  done
} >dist/BUILDINFO.txt
(cd dist && sha256sum BUILDINFO.txt THIRD-PARTY-NOTICES.txt ZorvanBay.cdx.json ZorvanBay.exe \
  ZorvanBaySetup.exe >SHA256SUMS)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then touch -d "@$SOURCE_DATE_EPOCH" dist/*; fi
