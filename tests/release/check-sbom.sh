#!/usr/bin/env bash
# Usage: tests/release/check-sbom.sh TOOLS_DIR SBOM BUILDINFO EXE
# Checks the SBOM that `make` writes (dist/ZorvanBay.cdx.json, scripts/release/sbom.sh) with two
# validators of the published CycloneDX 1.6 JSON schema that share no code: CycloneDX's own, over
# Ajv (tests/release/sbom-check/check.cjs), and Debian's python3-jsonschema
# (tests/release/sbom-check/schema.py), both with the schema files of CycloneDX's library; and
# against the build record BUILDINFO beside it and the executable EXE it describes (check.cjs):
# the executable's version and sums, the maker and the contact, exactly the packages of its
# Linked-In list, and each field BSI TR-03183-2 asks for. The checker's npm packages, pinned with
# their checksums in tests/release/sbom-check/package-lock.json, are installed into TOOLS_DIR with
# `npm ci` (which refuses a package whose checksum differs) when that folder does not hold the
# same lock yet. Registered as a CTest test; tests/release/check_sbom_test.sh shows it failing on
# broken SBOMs.
set -euo pipefail

usage="usage: $0 TOOLS_DIR SBOM BUILDINFO EXE"
tools=${1:?$usage}
sbom=${2:?$usage}
record=${3:?$usage}
exe=${4:?$usage}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/sbom-check" && pwd)
for file in "$sbom" "$record" "$exe"; do
  [ -r "$file" ] || { echo "check-sbom: cannot read $file; build with make first" >&2; exit 1; }
done

"$here/../../common/npm-ci.sh" "$here" "$tools" @cyclonedx/cyclonedx-library/package.json
status=0
node "$here/check.cjs" "$tools/node_modules" "$sbom" "$record" "$exe" || status=1
# Debian's python3, whatever python3 comes first on PATH: its jsonschema is the one meant.
/usr/bin/python3 -I -S "$here/schema.py" "$tools/node_modules/@cyclonedx/cyclonedx-library/res/schema" \
  "$sbom" || status=1
exit "$status"
