#!/usr/bin/env bash
# Usage: tests/release/check_sbom_test.sh CHECK_SBOM TOOLS_DIR DIST_DIR SOURCE_DIR MAP
# tests/release/check-sbom.sh (CHECK_SBOM) on DIST_DIR's SBOM as built, and on SBOMs that
# scripts/release/sbom.sh makes again from the same build (SOURCE_DIR, its linker map MAP, copies of
# DIST_DIR's executable and build record): one with a maker and a contact, one without, one for
# a changed ("signed") executable. It passes on them, and each break below makes it fail with the
# line that names the break: a package missing from the SBOM or from the record, a wrong version,
# sum, package URL or licence, a lost dependency, each field BSI TR-03183-2 asks for taken away
# or wrong, and what the CycloneDX schema refuses, as each of the two validators words it.
# Registered as a CTest test.
set -euo pipefail

usage="usage: $0 CHECK_SBOM TOOLS_DIR DIST_DIR SOURCE_DIR MAP"
check=${1:?$usage}
tools=${2:?$usage}
dist=${3:?$usage}
source_dir=${4:?$usage}
map=${5:?$usage}
sbom_sh=$source_dir/scripts/release/sbom.sh
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work
for file in "$dist/ZorvanBay.cdx.json" "$dist/BUILDINFO.txt" "$dist/ZorvanBay.exe" "$map"; do
  [ -f "$file" ] || { echo "$file is missing: build with make first" >&2; exit 1; }
done

# check_sbom NAME STATUS PATTERN...: the check's run on $work/bom.json, $work/record.txt and
# $work/exe ends with STATUS (0 or 1), and its output has a line matching each PATTERN (grep -E).
check_sbom() {
  local name=$1 want=$2 pattern
  shift 2
  for pattern in "$@"; do
    expect "$name" "$want" "$pattern" \
      bash "$check" "$tools" "$work/bom.json" "$work/record.txt" "$work/exe"
  done
}

# The build's record with the maker lines on standard input (three lines, or "unset" ones) in place
# of its own, and the version that scripts/release/sbom.sh gives the source now (which a change
# since the build makes a dirty one).
version_now=$("$source_dir/scripts/release/version.sh" "$source_dir")
record_with() {
  sed "/^Manufacturer: /,/^Security-Contact: /d; /^Game-URL: /r /dev/stdin
    s/^Version: .*/Version: $version_now/" "$dist/BUILDINFO.txt"
}
maker=$'Manufacturer: Zorvan Test Studio\nManufacturer-URL: https://studio.example/\nSecurity-Contact: mailto:security@studio.example'
unset_maker=$'Manufacturer: unset (a build for testing)\nManufacturer-URL: unset\nSecurity-Contact: unset'

# The SBOMs: with a maker, without one, both as scripts/release/sbom.sh writes them for this build,
# at its time.
epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$dist/BUILDINFO.txt")
if [ "$epoch" = unset ]; then
  unset SOURCE_DATE_EPOCH
else
  export SOURCE_DATE_EPOCH=$epoch
fi
mkdir "$work/maker" "$work/plain"
cp "$dist/ZorvanBay.exe" "$work/maker/"
cp "$dist/ZorvanBay.exe" "$work/plain/"
MANUFACTURER="Zorvan Test Studio" MANUFACTURER_URL=https://studio.example/ \
  SECURITY_CONTACT=mailto:security@studio.example "$sbom_sh" "$source_dir" "$map" "$work/maker"
env -u MANUFACTURER -u MANUFACTURER_URL -u SECURITY_CONTACT \
  "$sbom_sh" "$source_dir" "$map" "$work/plain"
sbom=$work/maker/ZorvanBay.cdx.json
cp "$dist/ZorvanBay.exe" "$work/exe"

# As built: valid, and it names every package.
cp "$dist/ZorvanBay.cdx.json" "$work/bom.json"
cp "$dist/BUILDINFO.txt" "$work/record.txt"
count=$(jq '.components | length' "$sbom")
check_sbom "as built" 0 "valid CycloneDX 1.6 with BSI TR-03183-2's fields; .* the $count packages" \
  "valid under the CycloneDX 1.6 schema \(python3-jsonschema\)"
# With a maker: it names them.
cp "$sbom" "$work/bom.json"
record_with <<<"$maker" >"$work/record.txt"
check_sbom "with a maker" 0 "TR-03183-2's fields; .*; made by Zorvan Test Studio$"
# Without: it says it is not for release, and takes no maker that the record lacks.
cp "$work/plain/ZorvanBay.cdx.json" "$work/bom.json"
record_with <<<"$unset_maker" >"$work/record.txt"
check_sbom "without a maker" 0 "names no maker: not for release$"
jq '.metadata.manufacturer = {name: "Someone", url: ["https://someone.example/"]}' \
  "$work/plain/ZorvanBay.cdx.json" >"$work/bom.json"
check_sbom "a maker the record lacks" 1 "creator \(metadata.manufacturer\) is given, but .* names no maker"

# The package every case below breaks: the last one linked in, mingw-w64's headers and libraries.
last=$(jq -r '.components[-1].name' "$sbom")
version=$(jq -r '.components[-1].version' "$sbom")
record_with <<<"$maker" >"$work/record.txt"

# Each case: its name, a jq program that breaks the SBOM with a maker, and the line the check
# must print.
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

  "no package URL"
  "del(.components[-1].purl)"
  "$last's package URL is undefined, not"

  "a licence with no SPDX identifier"
  ".components[-1].licenses[0].expression = \"GPL-9.0-or-later\""
  "$last's concluded licence is not an SPDX expression"

  "the executable's sum"
  ".metadata.component.hashes[0].content = (\"0\" * 64)"
  "ZorvanBay.exe the sha256 0{64}; "

  "the executable's version"
  ".metadata.component.version = \"9.9.9\""
  "gives version 9.9.9; .* says "

  "the executable no longer depends on a package"
  ".dependencies[0].dependsOn |= .[1:]"
  "ZorvanBay.exe should depend on each listed package"

  "another version of CycloneDX"
  ".specVersion = \"2.3\""
  'specVersion is "2.3", not "1.6"'

  "no time"
  "del(.metadata.timestamp)"
  "the SBOM has no time \(metadata.timestamp\)"

  "no tools"
  "del(.metadata.tools)"
  "does not name the tools that made it"

  "a tool without its version"
  "del(.metadata.tools.components[1].version)"
  "does not name the tools that made it"

  "no creator"
  "del(.metadata.manufacturer)"
  "creator \(metadata.manufacturer\) should be Zorvan Test Studio with https://studio.example/"

  "another creator"
  ".metadata.manufacturer.name = \"Someone Else\""
  "creator \(metadata.manufacturer\) should be Zorvan Test Studio"

  "the creator without its address"
  ".metadata.manufacturer.url = []"
  "creator \(metadata.manufacturer\) should be Zorvan Test Studio with https://studio.example/"

  "no supplier of the executable"
  "del(.metadata.component.supplier)"
  "ZorvanBay.exe's supplier should be Zorvan Test Studio"

  "no manufacturer of the executable"
  "del(.metadata.component.manufacturer)"
  "ZorvanBay.exe's manufacturer should be Zorvan Test Studio"

  "no security contact"
  ".metadata.component.externalReferences |= map(select(.type != \"security-contact\"))"
  "security contact should be mailto:security@studio.example, .* gives none"

  "no SHA-512 of the executable"
  ".metadata.component.hashes |= map(select(.alg != \"SHA-512\"))"
  "ZorvanBay.exe's hashes: SHA-512 undefined, but .*'s is [0-9a-f]{128}"

  "another SHA-512 of the file players get"
  "(.metadata.component.externalReferences[] | select(.type == \"distribution\") | .hashes[1].content) = (\"0\" * 128)"
  "ZorvanBay.exe's distribution reference: SHA-512 0{128}, but"

  "no distribution reference"
  ".metadata.component.externalReferences |= map(select(.type != \"distribution\"))"
  "should have one distribution reference .* it has 0"

  "no file name of the executable"
  ".metadata.component.properties |= map(select(.name != \"bsi:component:filename\"))"
  "ZorvanBay.exe's bsi:component:filename should be ZorvanBaySetup.exe; it is \[\]"

  "a package's file name that is not its .deb"
  ".components[-1].properties |= map(if .name == \"bsi:component:filename\" then .value = \"x.deb\" else . end)"
  "$last's bsi:component:filename should be ${last}_[^ ]*\.deb; it is \[\"x.deb\"\]"

  "an executable property BSI does not name"
  "(.metadata.component.properties[] | select(.name == \"bsi:component:executable\") | .value) = \"yes\""
  "ZorvanBay.exe should have bsi:component:executable once, executable or non-executable"

  "no archive property"
  ".components[-1].properties |= map(select(.name != \"bsi:component:archive\"))"
  "$last should have bsi:component:archive once, archive or no archive; it has \[\]"

  "the structured property twice"
  ".components[0].properties += [{name: \"bsi:component:structured\", value: \"structured\"}]"
  "should have bsi:component:structured once"

  "an effective licence that is not the concluded one"
  "(.components[-1].properties[] | select(.name == \"bsi:component:effectiveLicence\") | .value) = \"MIT\""
  "$last's bsi:component:effectiveLicence should be its concluded licence"

  "no concluded licence of the executable"
  "del(.metadata.component.licenses)"
  "ZorvanBay.exe has no concluded licence expression"

  "no declared licence"
  "del(.components[-1].evidence)"
  "$last has no declared licence expression"

  "a declared licence marked as concluded"
  ".components[0].evidence.licenses[0].acknowledgement = \"concluded\""
  "has no declared licence expression"

  "a concluded licence the package does not declare"
  ".components[-1].licenses[0].expression = \"AGPL-3.0-only\""
  "$last's concluded licence names AGPL-3.0-only, which its declared one does not"

  "a package's supplier with no address"
  ".components[0].supplier = {name: \"Debian\"}"
  "has no supplier with an https address or e-mail address"

  "no statement of completeness"
  "del(.compositions)"
  "does not say that ZorvanBay.exe's dependencies are complete"

  "the executable's dependencies not said to be complete"
  ".compositions[0].aggregate = \"incomplete\""
  "does not say that ZorvanBay.exe's dependencies are complete"

  "a package in no statement of completeness"
  ".compositions[1].dependencies |= .[1:]"
  "does not say how complete pkg:deb/debian/[^ ]*'s dependencies are"

  # CycloneDX's library leaves "version" out of its schema's required fields; the published
  # schema, which python3-jsonschema checks with, has it.
  "no version of the bill"
  "del(.version)"
  "not valid under the CycloneDX 1.6 schema \\(python3-jsonschema\\): /: 'version' is a required"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  jq "${cases[i + 1]}" "$sbom" >"$work/bom.json"
  check_sbom "${cases[i]}" 1 "${cases[i + 2]}"
done

# What the schema refuses, as each validator says it: its name, the break, CycloneDX's line and
# python3-jsonschema's.
schema="not valid under the CycloneDX 1.6 schema \(python3-jsonschema\)"
schema_cases=(
  "a field CycloneDX does not have"
  ".components[0].linkedStatically = true"
  "not valid CycloneDX 1.6: /components/0 must NOT have additional properties: linkedStatically"
  "$schema: /components/0: Additional properties are not allowed \('linkedStatically'"

  "another format"
  ".bomFormat = \"SPDX\""
  "not valid CycloneDX 1.6: /bomFormat must be equal to one of the allowed values"
  "$schema: /bomFormat: 'SPDX' is not one of \['CycloneDX'\]"

  "a serial number that is no UUID"
  ".serialNumber = \"urn:uuid:zorvan\""
  "not valid CycloneDX 1.6: /serialNumber must match pattern"
  "$schema: /serialNumber: 'urn:uuid:zorvan' does not match"

  "a licence identifier SPDX does not have"
  ".components[0].licenses = [{license: {id: \"Zorvan-1.0\"}}]"
  "not valid CycloneDX 1.6: /components/0/licenses"
  "$schema: /components/0/licenses: .* is not valid under any of the given schemas"
)
for ((i = 0; i < ${#schema_cases[@]}; i += 4)); do
  jq "${schema_cases[i + 1]}" "$sbom" >"$work/bom.json"
  check_sbom "${schema_cases[i]}" 1 "${schema_cases[i + 2]}" "${schema_cases[i + 3]}"
done

# The record lists a package that the SBOM lacks.
cp "$sbom" "$work/bom.json"
sed '/^Linked-In:$/a\ libextra (= 1.0-1)' "$work/record.txt" >"$work/extra.txt"
mv "$work/extra.txt" "$work/record.txt"
check_sbom "a package only the record lists" 1 "lacks libextra 1.0-1, which .*Linked-In lists"
record_with <<<"$maker" >"$work/record.txt"
printf '{"bomFormat": "CycloneDX",' >"$work/bom.json"
check_sbom "not JSON" 1 "bom.json is not JSON" "bom.json is not JSON"

# Signed: the executable changed after the build (a signature added), the record says so, and the
# SBOM made again for it (scripts/release/sbom.sh --rehash, as scripts/release/sign.sh runs it)
# passes; the SBOM of the file as built does not, and the one made again is made the same each time.
cat "$dist/ZorvanBay.exe" - <<<"a signature" >"$work/exe"
echo "Signed-With: osslsigncode 2.9 (osslsigncode (= 2.9-1))" >>"$work/record.txt"
"$sbom_sh" --rehash "$work/exe" "$sbom" "$work/bom.json"
check_sbom "signed" 0 "TR-03183-2's fields; .*; made by Zorvan Test Studio$"
"$sbom_sh" --rehash "$work/exe" "$sbom" "$work/again.json"
cmp -s "$work/bom.json" "$work/again.json" || {
  echo "FAIL signed: the SBOM made again for the same signed file differs"
  expect_failures=$((expect_failures + 1))
}
[ "$(jq -r .serialNumber "$work/bom.json")" != "$(jq -r .serialNumber "$sbom")" ] || {
  echo "FAIL signed: the SBOM of the signed file keeps the serial number of another"
  expect_failures=$((expect_failures + 1))
}
cp "$sbom" "$work/bom.json"
check_sbom "signed, with the SBOM of the file as built" 1 \
  "ZorvanBay.exe's hashes: SHA-512 [0-9a-f]{128}, but .*exe's is"

expect_done "check-sbom.sh passes the SBOMs as built, with and without a maker and for a signed \
file, and fails on each of $((${#cases[@]} / 3 + ${#schema_cases[@]} / 4 + 4)) breaks"
