#!/usr/bin/env bash
# Usage: scripts/release/sbom.sh SOURCE_DIR MAP DIST_DIR
#        scripts/release/sbom.sh --rehash EXE SBOM OUT
# Writes DIST_DIR/ZorvanBay.cdx.json, the software bill of materials of DIST_DIR/ZorvanBay.exe
# (and so of ZorvanBaySetup.exe, the same bytes) in CycloneDX 1.6 JSON, with the fields BSI
# TR-03183-2 asks of an SBOM (docs/distributing.md has the table). It lists what the notices list
# (scripts/release/notices.sh), from the same linker map MAP:
# - the SBOM's creator (the maker, MANUFACTURER with MANUFACTURER_URL, as scripts/release/maker.sh
#   checks them; left out of a build without them), its time (SOURCE_DATE_EPOCH) and the tools that
#   made it (this script at the source's version, and jq);
# - the executable, with its version (scripts/release/version.sh), its sha256 and sha512, its file
#   name, the maker as its supplier, the contact for security reports (SECURITY_CONTACT), and its
#   own licence, from SOURCE_DIR/LICENSE;
# - each Debian package whose code the link took in, with Debian as its supplier (and the package's
#   maintainer as the contact), its exact version, its package URL
#   (pkg:deb/debian/NAME@VERSION?arch=ARCH), its .deb file name, the licence its copyright file
#   declares and the licence concluded for what the link took from it, each as an SPDX
#   expression (Debian's names turned into SPDX identifiers where there is one, LicenseRef-NAME
#   where there is none);
# - the executable depending on each package, and how complete that is.
# The file is the same for the same build: its only time is SOURCE_DATE_EPOCH (none when unset),
# and its serial number is a UUID (version 5) of its own contents. `make` runs it after
# scripts/release/buildinfo.sh; tests/release/check-sbom.sh checks the result.
#
# With --rehash it writes OUT: the SBOM as it is, but describing the file EXE (its hashes, and the
# serial number that follows): scripts/release/sign.sh runs it for the signed file.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/release/linked-packages.sh
source "$here/linked-packages.sh"

fail() {
  echo "sbom: $*" >&2
  exit 1
}

# finish BOM EXE OUT: writes OUT, the bill BOM (a file) with EXE's sums as the executable's, in
# its hashes and those of its distribution reference, and its serial number: a name-based UUID
# (RFC 9562, version 5, SHA-1) in a namespace of our own, of the sha256 of the bill with a serial
# number of zeros, so the same bill gets the same one.
finish() {
  local bom=$1 exe=$2 out=$3 sha256 sha512 zeros namespace name hash variant uuid
  [ -f "$exe" ] || fail "$exe is missing"
  sha256=$(sha256sum <"$exe" | cut -d' ' -f1)
  sha512=$(sha512sum <"$exe" | cut -d' ' -f1)
  # with SERIAL: the bill with those sums and that serial number.
  with() {
    jq --arg serial "$1" --arg sha256 "$sha256" --arg sha512 "$sha512" '
      [{alg: "SHA-256", content: $sha256}, {alg: "SHA-512", content: $sha512}] as $hashes |
      .serialNumber = $serial | .metadata.component.hashes = $hashes |
      .metadata.component.externalReferences |= map(if .type == "distribution"
        then .hashes = $hashes else . end)' "$bom"
  }
  zeros=urn:uuid:00000000-0000-0000-0000-000000000000
  namespace=5a4f5256-414e-4241-5953-424f4d000000 # "ZORVANBAYSBOM" in ASCII, padded
  name=$(with "$zeros" | sha256sum | cut -d' ' -f1)
  hash=$({
    printf "$(sed 's/-//g; s/../\\x&/g' <<<"$namespace")"
    printf '%s' "$name"
  } | sha1sum | cut -c1-32)
  variant=$(printf '%x' $((0x${hash:16:1} & 0x3 | 0x8)))
  uuid=${hash:0:8}-${hash:8:4}-5${hash:13:3}-$variant${hash:17:3}-${hash:20:12}
  with "urn:uuid:$uuid" >"$out.tmp"
  mv -- "$out.tmp" "$out"
}

if [ "${1:-}" = --rehash ]; then
  usage="usage: $0 --rehash EXE SBOM OUT"
  [ $# -eq 4 ] || fail "$usage"
  [ -f "$3" ] || fail "$3 is missing"
  jq -e '.metadata.component.hashes' "$3" >/dev/null 2>&1 || fail "$3 is no SBOM of ours"
  finish "$3" "$2" "$4"
  exit 0
fi

usage="usage: $0 SOURCE_DIR MAP DIST_DIR"
source_dir=${1:?$usage}
map=${2:?$usage}
dist_dir=${3:?$usage}
exe=$dist_dir/ZorvanBay.exe
out=$dist_dir/ZorvanBay.cdx.json

[ -f "$exe" ] || fail "$exe is missing"
"$here/maker.sh"
files=$(linked_files "$map") || fail "cannot tell what was linked in"
packages=$(cut -f1 <<<"$files" | sort -u)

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

# source_part PACKAGE FILE: the folder of the package's source that a linked FILE of it was built
# from, as its copyright file names the folders; empty where that is not known here (then the
# whole copyright file counts). mingw-w64's libraries are built from its runtime, mingw-w64-crt,
# but for the few built from mingw-w64-libraries; its tools (GPL) and their sources are never
# linked into a program.
source_part() {
  local file=${2##*/}
  case $1 in
    mingw-w64-*)
      case $file in
        libwinpthread*) echo mingw-w64-libraries/winpthreads/ ;;
        libmangle*) echo mingw-w64-libraries/libmangle/ ;;
        libpseh*) echo mingw-w64-libraries/pseh/ ;;
        libwinstorecompat*) echo mingw-w64-libraries/winstorecompat/ ;;
        *) echo mingw-w64-crt/ ;;
      esac ;;
  esac
}

# licence_of PACKAGE [PART...]: the SPDX expression of what PACKAGE's copyright file declares, or,
# with source folders PART (source_part), of the files in those folders alone: what a link took in.
# A file in the machine-readable format gives the licence of each group of files: all of them
# (or those of the groups that name a file in a PART, or the "*" that covers what no other group
# names), joined by AND. GCC's free-form file is read for its one statement on the runtime
# libraries, which are what a program links in. Any other free-form file stops the build: nobody
# has read it yet.
gcc_runtime="The following runtime libraries are licensed under the terms of the GNU General"
gcc_runtime+=" Public License (v3 or later) with version 3.1 of the GCC Runtime Library Exception"
licence_of() {
  local copyright
  copyright=$(copyright_of "$1") || exit 1
  shift
  if grep -q '^Format: .*copyright-format/1\.0' <<<"$(head -n 1 "$copyright")"; then
    local names name parts=()
    # The License field of each paragraph whose Files field (which may go on over indented
    # lines) names a file in a part, or of each paragraph with a Files field when no part is
    # given; "A and B", "A or B" kept.
    names=$(awk -v parts="$*" 'BEGIN { RS = ""; FS = "\n"; n = split(parts, part, " ") }
      /(^|\n)Files:/ { files = ""; licence = ""; infiles = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Files:/) { infiles = 1; files = substr($i, 7); continue }
          if (infiles && $i ~ /^[ \t]/) { files = files " " $i; continue }
          infiles = 0
          if ($i ~ /^License:/ && licence == "") {
            licence = $i; sub(/^License:[ \t]*/, "", licence); sub(/[ \t]+$/, "", licence) }
        }
        wanted = (n == 0)
        m = split(files, pattern, /[ \t]+/)
        for (j = 1; j <= m; j++) for (k = 1; k <= n; k++)
          if (pattern[j] == "*" || index(pattern[j], part[k]) == 1) wanted = 1
        if (wanted && licence != "") print licence }' "$copyright" | sort -u)
    [ -n "$names" ] || fail "$copyright names no licence for ${*:-any of its files}"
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
  # (grep -q in a pipe would stop reading at its match and, under pipefail, fail the condition
  # whenever tr was still writing: the whole text is read first.)
  elif grep -qF "$gcc_runtime" <<<"$(tr -s ' \n' '  ' <"$copyright")"; then
    echo "GPL-3.0-or-later WITH GCC-exception-3.1"
  else
    fail "$copyright is not in the machine-readable format, and its licence is unknown here"
  fi
}

# concluded_of PACKAGE: the licence of what the link took from PACKAGE: that of the source folders
# its linked files came from, or the declared one where any of them is not known.
concluded_of() {
  local file part parts=()
  while IFS= read -r file; do
    part=$(source_part "$1" "$file")
    if [ -z "$part" ]; then
      licence_of "$1"
      return
    fi
    parts+=("$part")
  done < <(awk -F '\t' -v package="$1" '$1 == package { print $2 }' <<<"$files")
  # shellcheck disable=SC2046  # one folder per word; folders have no blanks
  licence_of "$1" $(printf '%s\n' "${parts[@]}" | sort -u)
}

# purl_version VERSION: a Debian version as a package URL writes it, ":" and "+" escaped.
purl_version() {
  local version=${1//:/%3A}
  echo "${version//+/%2B}"
}

# The properties TR-03183-2 names (BSI's CycloneDX property taxonomy): the file's name, whether it
# is executable, an archive, structured, and the licence in effect.
properties='def bsi($filename; $executable; $archive; $structured; $licence): [
  {name: "bsi:component:filename", value: $filename},
  {name: "bsi:component:executable", value: $executable},
  {name: "bsi:component:archive", value: $archive},
  {name: "bsi:component:structured", value: $structured},
  {name: "bsi:component:effectiveLicence", value: $licence}];'

components=()
for package in $packages; do
  version=$(package_version "$package")
  fields=$(dpkg-query -W -f '${Architecture}\n${Maintainer}\n${Homepage}\n' "$package")
  { read -r arch; read -r maintainer; read -r homepage; } <<<"$fields"
  summary=$(dpkg-query -W -f '${Description}' "$package" | head -n 1)
  purl="pkg:deb/debian/$package@$(purl_version "$version")?arch=$arch"
  # The .deb the package came in, as Debian's archive names it: no epoch in the version.
  deb=${package}_${version#*:}_$arch.deb
  # Assignments of their own, so that a licence it can't tell stops the build (inside jq's
  # arguments its failure would only end that substitution).
  declared=$(licence_of "$package")
  concluded=$(concluded_of "$package")
  components+=("$(jq -n --arg name "$package" --arg version "$version" --arg purl "$purl" \
    --arg summary "$summary" --arg declared "$declared" --arg concluded "$concluded" \
    --arg deb "$deb" --arg maintainer "$maintainer" --arg homepage "$homepage" "$properties"'
    ($maintainer | capture("^(?<name>.*[^ ]) *<(?<email>[^<>]+)>$") // {name: .}) as $contact |
    {
      type: "library", "bom-ref": $purl,
      supplier: {name: "Debian", url: ["https://www.debian.org/"], contact: [$contact]},
      name: $name, version: $version, description: $summary, scope: "required",
      licenses: [{expression: $concluded, acknowledgement: "concluded"}], purl: $purl,
      externalReferences: (if $homepage == "" then [] else [{type: "website", url: $homepage}]
        end),
      properties: bsi($deb; "executable"; "archive"; "structured"; $concluded),
      evidence: {licenses: [{expression: $declared, acknowledgement: "declared"}]}
    }')")
done

timestamp=null
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  timestamp=$(date -u -d "@$SOURCE_DATE_EPOCH" +'"%Y-%m-%dT%H:%M:%SZ"')
fi
program_version=$("$here/version.sh" "$source_dir")
# The launcher's own licence, as LICENSE states it.
[ "$(head -n 1 "$source_dir/LICENSE" 2>/dev/null)" = "MIT License" ] ||
  fail "$source_dir/LICENSE is missing or not the MIT licence; say here what it is"
jq_version=$(package_version jq)
jq_purl="pkg:deb/debian/jq@$(purl_version "$jq_version")?arch=$(dpkg-query -W -f '${Architecture}' jq)"

printf '%s\n' "${components[@]}" | jq -s --argjson timestamp "$timestamp" \
  --arg version "$program_version" --arg maker "${MANUFACTURER:-}" \
  --arg url "${MANUFACTURER_URL:-}" --arg contact "${SECURITY_CONTACT:-}" \
  --arg jq_version "$jq_version" --arg jq_purl "$jq_purl" "$properties"'
  # The maker, with a URL and, where the contact for security reports is an address, that.
  (if $maker == "" then {} else {name: $maker, url: [$url]} +
    if $contact | startswith("mailto:") then {contact: [{email: ($contact | ltrimstr("mailto:"))}]}
    else {} end end) as $entity |
  (if $maker == "" then {} else {manufacturer: $entity, supplier: $entity} end) as $made |
  {
    "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
    bomFormat: "CycloneDX", specVersion: "1.6", serialNumber: null, version: 1,
    metadata: ((if $timestamp then {timestamp: $timestamp} else {} end) + {
      lifecycles: [{phase: "build"}],
      tools: {components: [
        {type: "application", name: "sbom.sh", version: $version,
         description: "scripts/release/sbom.sh of the Zorvan Bay launcher, at the version it describes"},
        {type: "application", name: "jq", version: $jq_version, purl: $jq_purl}]}} + $made + {
      component: ({
        type: "application", "bom-ref": "ZorvanBay.exe"} + $made + {name: "ZorvanBay.exe",
        version: $version,
        description: "The Zorvan Bay launcher and installer; ZorvanBaySetup.exe is the same file",
        hashes: [],
        licenses: [{expression: "MIT", acknowledgement: "concluded"}],
        externalReferences: ([{type: "distribution", url: "ZorvanBaySetup.exe", hashes: []}] +
          if $contact == "" then [] else [{type: "security-contact", url: $contact}] end),
        properties: bsi("ZorvanBaySetup.exe"; "executable"; "no archive"; "unstructured"; "MIT"),
        evidence: {licenses: [{expression: "MIT", acknowledgement: "declared"}]}})}),
    components: .,
    dependencies: ([{ref: "ZorvanBay.exe", dependsOn: [.[]."bom-ref"]}] +
      [.[] | {ref: ."bom-ref", dependsOn: []}]),
    # The link map names every file the link took in: the executable'"'"'s parts and its
    # dependencies are all listed. What each package was itself made from is not.
    compositions: [
      {aggregate: "complete", assemblies: ["ZorvanBay.exe"], dependencies: ["ZorvanBay.exe"]},
      {aggregate: "unknown", dependencies: [.[]."bom-ref"]}]
  }' >"$out.draft"
finish "$out.draft" "$exe" "$out"
rm -f -- "$out.draft"
