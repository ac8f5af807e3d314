#!/usr/bin/env bash
# Usage: tests/release/check-sbom.sh TOOLS_DIR SBOM BUILDINFO
# Checks the SBOM `make` writes (dist/ZorvanBay.cdx.json, scripts/release/sbom.sh) against the
# published CycloneDX 1.6 JSON schema and against the build record BUILDINFO beside it
# (sbom-check/check.cjs): the executable's version and sum, and exactly the packages of its
# Linked-In list. The checker's npm packages, pinned with their checksums in
# sbom-check/package-lock.json, are installed into TOOLS_DIR with `npm ci` (which refuses a
# package whose checksum differs) when that folder does not hold the same lock yet. Registered as
# a CTest test; tests/release/check_sbom_test.sh shows it failing on broken SBOMs.
set -euo pipefail

usage="usage: $0 TOOLS_DIR SBOM BUILDINFO"
tools=${1:?$usage}
sbom=${2:?$usage}
record=${3:?$usage}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/sbom-check" && pwd)
for file in "$sbom" "$record"; do
  [ -r "$file" ] || { echo "check-sbom: cannot read $file; build with make first" >&2; exit 1; }
done

"$here/../../common/npm-ci.sh" "$here" "$tools" @cyclonedx/cyclonedx-library/package.json
node "$here/check.cjs" "$tools/node_modules" "$sbom" "$record"
