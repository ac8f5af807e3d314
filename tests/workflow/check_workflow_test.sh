#!/usr/bin/env bash
# Usage: tests/workflow/check_workflow_test.sh CHECK_WORKFLOW TOOLS_DIR
# tests/workflow/check-workflow.sh (CHECK_WORKFLOW, its checkers installed in TOOLS_DIR) on the
# small workflows beside this script, each with one fault, and on the project's
# .github/dependabot.yml in a small repository made here, intact and with one fault each: it passes
# the good ones, and fails each bad one naming the problem in one line. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_WORKFLOW TOOLS_DIR}
tools=${2:?usage: $0 CHECK_WORKFLOW TOOLS_DIR}
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=tests/common/expect.sh
source "$here/../common/expect.sh"
expect_work

# run_check FILE: the check on FILE, run from the folder it is in.
run_check() {
  cd "$(dirname "$1")" && bash "$check" "$tools" "$(basename "$1")"
}
# check_file NAME EXPECTED FILE: the check on FILE passes when EXPECTED is empty, and otherwise
# fails with exit status 1 and one line of problem that holds EXPECTED.
check_file() {
  local status=1
  [ -n "$2" ] || status=0
  expect -F --lines . 1 "$1" "$status" "$2" run_check "$3"
}

# Workflows: each fixture, and the line (its start: actionlint goes on to list what it knows)
# the check must print.
pinning="not pinned to a commit with its tag (owner/name@<40 hex> # vX.Y.Z): uses:"
workflows=(
  good.yml ""
  unknown-runner-label.yml 'unknown-runner-label.yml:8:14: label "windows-2026" is unknown.'
  unknown-permission.yml
  'unknown-permission.yml:10:7: unknown permission scope "attestation". all available'
  pinned-by-tag.yml "pinned-by-tag.yml:10: $pinning actions/checkout@v7.0.1"
  pinned-by-branch.yml "pinned-by-branch.yml:11: $pinning actions/checkout@main"
  commit-without-tag.yml
  "commit-without-tag.yml:11: $pinning actions/checkout@3d3c42e5aac5ba805825da76410c181273ba90b1"
  short-commit.yml "short-commit.yml:10: $pinning actions/checkout@3d3c42e # v7.0.1"
  major-tag-comment.yml "major-tag-comment.yml:10: $pinning actions/checkout@3d3c42e5aac5ba80"
)
for ((i = 0; i < ${#workflows[@]}; i += 2)); do
  check_file "${workflows[i]}" "${workflows[i + 1]}" "$here/${workflows[i]}"
done

# Dependabot: the project's own file in a repository holding the npm folders it names (their
# package files alone); each case a change to it (run in that repository), and the line the check
# must print.
npm_folder=tests/workflow/workflow-check  # the workflow checker's packages
dependabot=(
  "dependabot.yml intact" ":" ""
  "dependabot.yml: an interval Dependabot does not have"
  "sed -i '0,/interval: monthly/s//interval: fortnightly/' .github/dependabot.yml"
  "dependabot.yml: /updates/0/schedule/interval: must be equal to one of the allowed values"
  "dependabot.yml: a misspelt key" "sed -i '0,/groups:/s//group:/' .github/dependabot.yml"
  'dependabot.yml: /updates/0: must NOT have additional properties ("group")'
  "dependabot.yml: an ecosystem Dependabot does not have"
  "sed -i '0,/package-ecosystem: npm$/s//package-ecosystem: node/' .github/dependabot.yml"
  "dependabot.yml: /updates/1/package-ecosystem: must be equal to one of the allowed values"
  "dependabot.yml: the npm folder moved" "mv $npm_folder tests/workflow/tools"
  "dependabot.yml: /updates/1: directory /$npm_folder does not exist in the repository"
  "dependabot.yml: the npm folder without its lockfile" "rm $npm_folder/package-lock.json"
  "dependabot.yml: /updates/1: directory /$npm_folder has no package-lock.json"
)
for ((i = 0; i < ${#dependabot[@]}; i += 3)); do
  repo="$work/$i"
  mkdir -p "$repo/.github"
  cp "$project/.github/dependabot.yml" "$repo/.github/"
  for folder in $(sed -n 's|^ *directory: /\(..*\)|\1|p' "$project/.github/dependabot.yml"); do
    mkdir -p "$repo/$folder"
    cp "$project/$folder/"package{,-lock}.json "$repo/$folder/"
  done
  (cd "$repo" && eval "${dependabot[i + 1]}")
  check_file "${dependabot[i]}" "${dependabot[i + 2]}" "$repo/.github/dependabot.yml"
done
expect_done "check-workflow.sh passes the good workflow and Dependabot file and fails on each fault"
