#!/usr/bin/env bash
# Usage: tests/release/check_reproducible_test.sh CHECK_REPRODUCIBLE
# tests/release/check-reproducible.sh (CHECK_REPRODUCIBLE) on copies of the small project beside
# this script (reproducible/), which builds in a moment what the real `make` leaves in dist/: it
# passes the project as it is, and fails, naming the difference, when the executable holds the
# build's time, the notices the source's folder, the files are dated when they were made, the record
# names another version, the SBOM the folder it is written to, or the setup file is not the
# executable. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_REPRODUCIBLE}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/common/expect.sh
source "$here/../common/expect.sh"
expect_work

# Each case: its name, the check's exit status, the change to the copy (run in it), and a line
# the check must print (grep -E); a/zb/ is the folder of the check's first build.
cases=(
  "reproducible" 0 ":"
  "^Two builds in different folders, at different times, gave the same files:$"
  "the executable holds the build's time" 1
  "sed -i 's|\"the program\"|\"the program, built \$(date +%s%N)\"|' build.sh"
  "^dist/ZorvanBay\.exe differs between the two builds:$"
  "the notices hold the source's folder" 1
  "sed -i 's|\"The notices\.\"|\"The notices of \$PWD.\"|' build.sh"
  "^dist/THIRD-PARTY-NOTICES\.txt differs between the two builds:$"
  "files dated when they were made" 1 "sed -i '/touch -d/d' build.sh"
  "^dist/ZorvanBay\.exe is dated .*, not SOURCE_DATE_EPOCH \(1700000000\)$"
  "a record naming another version" 1 "sed -i 's|\$(scripts/release/version.sh .)|0.9.0|' build.sh"
  "^a/zb/dist/BUILDINFO\.txt says \"Version: 0\.9\.0\", not \"1\.0\.0\"$"
  "an SBOM naming the folder it is written to" 1
  "sed -i 's|^  \"metadata\": {|  \"folder\": \"\$out\",\n&|' scripts/release/sbom.sh"
  "^the SBOM made again with the same SOURCE_DATE_EPOCH differs from the second build's:$"
  "a setup file other than the executable" 1
  "sed -i 's|^cp dist/ZorvanBay.exe \(dist/ZorvanBaySetup.exe\)$|echo >\1|' build.sh"
  "^a/zb/dist: ZorvanBay\.exe and ZorvanBaySetup\.exe differ$"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  project=$work/$i
  cp -R "$here/reproducible" "$project"
  (cd "$project" && eval "${cases[i + 2]}")
  expect "${cases[i]}" "${cases[i + 1]}" "${cases[i + 3]}" bash "$check" "$project"
done
expect_done "check-reproducible.sh passes a reproducible project and fails on each difference"
