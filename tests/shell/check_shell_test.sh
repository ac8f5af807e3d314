#!/usr/bin/env bash
# Usage: tests/shell/check_shell_test.sh CHECK_SHELL
# tests/shell/check-shell.sh (CHECK_SHELL) on a small git checkout made here: it passes as made
# (a clean script, a workflow with ${{ }} expressions and PowerShell steps), and fails, naming
# the one warning, on the cd that may fail of bare-cd.fixture in a script named .sh or one named
# by its first line, and of bare-cd.yml in a workflow's run: block. A script git ignores is
# passed over. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_SHELL}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/common/expect.sh
source "$here/../common/expect.sh"
expect_work

# make_checkout DIR: the checkout as made: clean.
make_checkout() {
  mkdir -p "$1/scripts" "$1/.github/workflows"
  git -C "$1" init -q
  printf '%s\n' '#!/usr/bin/env bash' 'set -euo pipefail' 'cd "$(dirname "$0")" || exit 1' \
    'ls' >"$1/scripts/clean.sh"
  printf '/build/\n' >"$1/.gitignore"
  sed 's/^\( *cd ".*"\)$/\1 || exit 1/' "$here/bare-cd.yml" >"$1/.github/workflows/ci.yml"
}

# Each case: its name, the check's exit status, the change (run in the checkout), and the line
# the check must print (grep -E). A failing check prints that one warning alone.
warned="warning: Use 'cd \.\.\. \|\| exit' or 'cd \.\.\. \|\| return' in case cd fails\. \[SC2164\]"
bare() {  # bare SHEBANG: bare-cd.fixture as a script
  echo "$1"
  cat "$here/bare-cd.fixture"
}
cases=(
  "as made" 0 ":"
  "-S warning: 1 scripts and 1 run: blocks of 1 workflow\(s\) checked, no warning"
  "a script named .sh" 1 "bare '#!/usr/bin/env bash' >scripts/tidy.sh"
  "^scripts/tidy\.sh:4:1: $warned$"
  "a script named by its first line" 1 "bare '#!/bin/sh' >tidy"
  "^tidy:4:1: $warned$"
  "a workflow's run: block" 1 "cp '$here/bare-cd.yml' .github/workflows/ci.yml"
  "^\.github/workflows/ci\.yml:12:11: $warned \(job build, \"Into the output\", bash\)$"
  "a script git ignores" 0 "mkdir build && bare '#!/bin/sh' >build/tidy.sh"
  "-S warning: 1 scripts and 1 run: blocks"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  checkout=$work/$i
  make_checkout "$checkout"
  (cd "$checkout" && eval "${cases[i + 2]}")
  expect --lines '\[SC[0-9]+\]' 1 "${cases[i]}" "${cases[i + 1]}" "${cases[i + 3]}" \
    bash "$check" "$checkout"
done
expect_done "check-shell.sh passes a clean checkout and fails on each bare cd"
