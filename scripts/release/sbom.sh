#!/usr/bin/env bash
# Usage: scripts/release/sbom.sh SOURCE_DIR MAP DIST_DIR
# Writes DIST_DIR/ZorvanBay.cdx.json, the software bill of materials of DIST_DIR/ZorvanBay.exe
# (and so of ZorvanBaySetup.exe, the same bytes) in CycloneDX 1.6 JSON. It lists what the notices
# list (scripts/release/notices.sh), from the same linker map MAP: the executable, with its version
# (scripts/release/version.sh) and sha256, and each Debian package whose code the link took in, with
# its exact version, its package URL (pkg:deb/debian/NAME@VERSION?arch=ARCH) and the licence its
# copyright file declares as an SPDX expression (Debian's names turned into SPDX identifiers where
# there is one, LicenseRef-NAME where there is none); the executable depends on each package.
# The file is the same for the same build: its only time is SOURCE_DATE_EPOCH (none when unset),
# and its serial number is a UUID (version 5) of its own contents. `make` runs it after
# scripts/release/buildinfo.sh; tests/release/check-sbom.sh checks the result.
set -euo pipefail
export LC_ALL=C

usage="usage: $0 SOURCE_DIR MAP DIST_DIR"
source_dir=${1:?$usage}
map=${2:?$usage}
dist_dir=${3:?$usage}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$dist_dir/ZorvanBay.exe
out=$dist_dir/ZorvanBay.cdx.json

# shellcheck source=scripts/release/linked-packages.sh
source "$here/linked-packages.sh"

fail() {
  echo "sbom: $*" >&2
  exit 1
}

[ -f "$exe" ] || fail "$exe is missing"
packages=$(linked_packages "$map") || fail "cannot tell what was linked in"

# spdx_of NAME: the SPDX form of a licence name as Debian's copyright files write it (the short
# names of the copyright format 1.0, which adds "+" for "or any later version").
spdx_of() {
  local name=$1 exception=
  # "GPL-3+ with GCC-exception-3.1 exception"
  if [[ $name =~ ^(.*[^ ])\ +[Ww][Ii][Tt][Hh]\ +([^ ]+)(\ +[Ee]xception)?$ ]]; then
    name=${BASH_REMATCH[1]}
    exception=" WITH ${BASH_REMATCH[2]}"
    [ "${exception,,}" != " with gcc-exception-3.1" ] || exception=" WITH GCC-exception-3.1"
  fi
  local spdx suffix
  case ${name,,} in
    gpl-[123] | lgpl-2 | lgpl-2.1 | lgpl-3 | agpl-3 | gfdl-1.[23] | gpl-[123]+ | lgpl-2+ | \
      lgpl-2.1+ | lgpl-3+ | agpl-3+ | gfdl-1.[23]+)
      # SPDX writes a whole-number version with ".0" (GPL-2.0), LGPL-2.1 and GFDL-1.3 as they are.
      spdx=${name^^} suffix=-only
      [[ $spdx != *+ ]] || spdx=${spdx%+} suffix=-or-later
      [[ $spdx == *.* ]] || spdx+=.0
      spdx+=$suffix ;;
    bsd-2-clause | bsd-3-clause | bsd-4-clause) spdx=BSD-${name:4:1}-Clause ;;
    expat | mit) spdx=MIT ;;
    isc) spdx=ISC ;;
    zlib) spdx=Zlib ;;
    zpl-2.1) spdx=ZPL-2.1 ;;
    apache-2.0) spdx=Apache-2.0 ;;
    mpl-2.0) spdx=MPL-2.0 ;;
    *) spdx=LicenseRef-$(tr -c 'A-Za-z0-9.\n-' - <<<"$name") ;;
  esac
  echo "$spdx$exception"
}

# licence_of PACKAGE: the SPDX expression of what PACKAGE's copyright file declares. A file in
# the machine-readable format gives the licence of each group of files: all of them, joined by
# AND. GCC's free-form file is read for its one statement on the runtime libraries, which are
# what a program links in. Any other free-form file stops the build: nobody has read it yet.
gcc_runtime="The following runtime libraries are licensed under the terms of the GNU General"
gcc_runtime+=" Public License (v3 or later) with version 3.1 of the GCC Runtime Library Exception"
licence_of() {
  local copyright
  copyright=$(readlink -f -- "/usr/share/doc/$1/copyright" || true)
  [ -f "$copyright" ] || fail "/usr/share/doc/$1/copyright is missing; reinstall $1"
  if head -n 1 "$copyright" | grep -q '^Format: .*copyright-format/1\.0'; then
    local names name parts=()
    # The License field of each paragraph that has a Files field; "A and B", "A or B" kept.
    names=$(awk 'BEGIN { RS = ""; FS = "\n" }
      /(^|\n)Files:/ { for (i = 1; i <= NF; i++) if ($i ~ /^License:/) {
        sub(/^License:[ \t]*/, "", $i); sub(/[ \t]+$/, "", $i); print $i; break } }' "$copyright" |
      sort -u)
    [ -n "$names" ] || fail "$copyright names no licence for any of its files"
    while IFS= read -r name; do
      local expression=
      while [[ $name =~ ^(.*[^ ])\ +(and|or)\ +(.*)$ ]]; do
        # The last operator first: ${BASH_REMATCH[1]} may hold more.
        expression=" ${BASH_REMATCH[2]^^} $(spdx_of "${BASH_REMATCH[3]}")$expression"
        name=${BASH_REMATCH[1]}
      done
      expression="$(spdx_of "$name")$expression"
      [[ $expression != *" OR "* ]] || expression="($expression)"
      parts+=("$expression")
    done <<<"$names"
    printf '%s\n' "${parts[@]}" | sort -u | awk 'NR > 1 { printf " AND " } { printf "%s", $0 }
      END { print "" }'
  elif tr -s ' \n' '  ' <"$copyright" | grep -qF "$gcc_runtime"; then
    echo "GPL-3.0-or-later WITH GCC-exception-3.1"
  else
    fail "$copyright is not in the machine-readable format, and its licence is unknown here"
  fi
}

# purl_version VERSION: a Debian version as a package URL writes it, ":" and "+" escaped.
purl_version() {
  local version=${1//:/%3A}
  echo "${version//+/%2B}"
}

components=()
for package in $packages; do
  version=$(package_version "$package")
  arch=$(dpkg-query -W -f '${Architecture}' "$package")
  summary=$(dpkg-query -W -f '${Description}' "$package" | head -n 1)
  purl="pkg:deb/debian/$package@$(purl_version "$version")?arch=$arch"
  # An assignment of its own, so that a licence it can't tell stops the build (inside jq's
  # arguments its failure would only end that substitution).
  licence=$(licence_of "$package")
  components+=("$(jq -n --arg name "$package" --arg version "$version" --arg purl "$purl" \
    --arg summary "$summary" --arg licence "$licence" '{
      type: "library", "bom-ref": $purl, supplier: {name: "Debian"}, name: $name,
      version: $version, description: $summary, scope: "required",
      licenses: [{expression: $licence, acknowledgement: "declared"}], purl: $purl
    }')")
done

timestamp=null
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  timestamp=$(date -u -d "@$SOURCE_DATE_EPOCH" +'"%Y-%m-%dT%H:%M:%SZ"')
fi
program_version=$("$here/version.sh" "$source_dir")
sha256=$(sha256sum <"$exe" | cut -d' ' -f1)
# bom SERIAL: the whole bill, with that serial number.
bom() {
  printf '%s\n' "${components[@]}" | jq -s --arg serial "$1" --argjson timestamp "$timestamp" \
    --arg version "$program_version" --arg sha256 "$sha256" '{
      "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
      bomFormat: "CycloneDX", specVersion: "1.6", serialNumber: $serial, version: 1,
      metadata: ({lifecycles: [{phase: "build"}]} + (if $timestamp then {timestamp: $timestamp}
        else {} end) + {component: {
        type: "application", "bom-ref": "ZorvanBay.exe", name: "ZorvanBay.exe",
        version: $version,
        description: "The Zorvan Bay launcher and installer; ZorvanBaySetup.exe is the same file",
        hashes: [{alg: "SHA-256", content: $sha256}]}}),
      components: .,
      dependencies: ([{ref: "ZorvanBay.exe", dependsOn: [.[]."bom-ref"]}] +
        [.[] | {ref: ."bom-ref", dependsOn: []}])
    }'
}

# The serial number: a name-based UUID (RFC 9562, version 5, SHA-1) in a namespace of our own,
# of the sha256 of the bill with a serial number of zeros, so the same bill gets the same one.
zeros=urn:uuid:00000000-0000-0000-0000-000000000000
namespace=5a4f5256-414e-4241-5953-424f4d000000 # "ZORVANBAYSBOM" in ASCII, padded
name=$(bom "$zeros" | sha256sum | cut -d' ' -f1)
hash=$({
  printf "$(sed 's/-//g; s/../\\x&/g' <<<"$namespace")"
  printf '%s' "$name"
} | sha1sum | cut -c1-32)
variant=$(printf '%x' $((0x${hash:16:1} & 0x3 | 0x8)))
uuid=${hash:0:8}-${hash:8:4}-5${hash:13:3}-$variant${hash:17:3}-${hash:20:12}
bom "urn:uuid:$uuid" >"$out.tmp"
mv -- "$out.tmp" "$out"
