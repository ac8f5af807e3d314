#!/usr/bin/env bash
# Usage: tests/release/check_sbom_test.sh CHECK_SBOM TOOLS_DIR DIST_DIR
# tests/release/check-sbom.sh (CHECK_SBOM) on copies of DIST_DIR's SBOM and build record: it passes
# on them as built, and each break below makes it fail with the line that names the break: a
# package missing from the SBOM or from the record, a wrong version, sum, package URL or licence,
# a lost dependency, and what the CycloneDX schema refuses. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_SBOM TOOLS_DIR DIST_DIR}
tools=${2:?usage: $0 CHECK_SBOM TOOLS_DIR DIST_DIR}
dist=${3:?usage: $0 CHECK_SBOM TOOLS_DIR DIST_DIR}
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work
sbom=$dist/ZorvanBay.cdx.json record=$dist/BUILDINFO.txt
for file in "$sbom" "$record"; do
  [ -f "$file" ] || { echo "$file is missing: build with make first" >&2; exit 1; }
done
# The package every case below breaks: the last one linked in, mingw-w64's headers and libraries.
last=$(jq -r '.components[-1].name' "$sbom")
version=$(jq -r '.components[-1].version' "$sbom")

# check_sbom NAME STATUS PATTERN: the check's run on $work/bom.json and $work/record.txt ended
# with STATUS (0 or 1) and its output has a line matching PATTERN (grep -E).
check_sbom() {
  expect "$1" "$2" "$3" bash "$check" "$tools" "$work/bom.json" "$work/record.txt"
}

# As built: valid, and it names every package.
cp "$sbom" "$work/bom.json"
cp "$record" "$work/record.txt"
check_sbom "as built" 0 "valid CycloneDX 1.6; .* the $(jq '.components | length' "$sbom") packages"

# Each case: its name, a jq program that breaks the SBOM, and the line the check must print.
cases=(
  "a package missing"
  "del(.components[-1]) | .dependencies[0].dependsOn |= .[:-1] | del(.dependencies[-1])"
  "lacks $last $version, which .*Linked-In lists"

  "another version of a package"
  ".components[-1].version = \"0.0.1-1\""
  "gives $last version 0.0.1-1; Linked-In says $version"

  "a package the link did not take in"
  ".components += [.components[-1] | .name = \"libfoo\" | .\"bom-ref\" = \"foo\"]"
  "lists libfoo, which .*Linked-In does not"

  "the package URL's version not escaped"
  ".components[0].purl |= sub(\"%2B\"; \"+\")"
  "package URL is pkg:deb/debian/[^ ]*[+][^ ]*, not"

  "a licence with no SPDX identifier"
  ".components[-1].licenses[0].expression = \"GPL-9.0-or-later\""
  "$last's licence is not an SPDX expression"

  "the executable's sum"
  ".metadata.component.hashes[0].content = (\"0\" * 64)"
  "ZorvanBay.exe the sha256 0{64}; "

  "the executable's version"
  ".metadata.component.version = \"9.9.9\""
  "gives version 9.9.9; .* says "

  "the executable no longer depends on a package"
  ".dependencies[0].dependsOn |= .[1:]"
  "ZorvanBay.exe should depend on each listed package"

  "a field CycloneDX does not have"
  ".components[0].linkedStatically = true"
  "not valid CycloneDX 1.6: /components/0 must NOT have additional properties: linkedStatically"

  "another version of CycloneDX"
  ".specVersion = \"2.3\""
  'specVersion is "2.3", not "1.6"'

  "another format"
  ".bomFormat = \"SPDX\""
  "not valid CycloneDX 1.6: /bomFormat must be equal to one of the allowed values"

  "a serial number that is no UUID"
  ".serialNumber = \"urn:uuid:zorvan\""
  "not valid CycloneDX 1.6: /serialNumber must match pattern"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  jq "${cases[i + 1]}" "$sbom" >"$work/bom.json"
  check_sbom "${cases[i]}" 1 "${cases[i + 2]}"
done

# The record lists a package that the SBOM lacks.
cp "$sbom" "$work/bom.json"
sed '/^Linked-In:$/a\ libextra (= 1.0-1)' "$record" >"$work/record.txt"
check_sbom "a package only the record lists" 1 "lacks libextra 1.0-1, which .*Linked-In lists"
cp "$record" "$work/record.txt"
printf '{"bomFormat": "CycloneDX",' >"$work/bom.json"
check_sbom "not JSON" 1 "bom.json is not JSON"

expect_done \
  "check-sbom.sh passes the SBOM as built and fails on each of $((${#cases[@]} / 3 + 2)) breaks"
