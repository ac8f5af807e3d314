#!/usr/bin/env bash
# Usage: scripts/release/sbom.sh SOURCE_DIR MAP OUT_DIR, in the small project of
# tests/release/check_reproducible_test.sh: OUT_DIR/ZorvanBay.cdx.json laid out as the real SBOM
# is where tests/release/check-reproducible.sh reads it: a serial number and a time that change with
# SOURCE_DATE_EPOCH (no time without it), and the sum of OUT_DIR/ZorvanBay.exe.
set -euo pipefail
out=$3
serial=none time='' sum=$(sha256sum <"$out/ZorvanBay.exe" | cut -c1-64)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  serial=$SOURCE_DATE_EPOCH
  time=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
fi
cat >"$out/ZorvanBay.cdx.json" <<JSON
{
  "serialNumber": "urn:uuid:$serial",
  "metadata": {
    "timestamp": "$time",
    "component": {"name": "ZorvanBay.exe", "sha256": "$sum"}
  }
}
JSON
