#!/usr/bin/env bash
# Usage: tests/shell/check-shell.sh [SOURCE_DIR]
# Debian's shellcheck at warning level (-S warning) over every shell script of the git checkout
# SOURCE_DIR (a name ending in .sh, or a first line "#!" naming sh, bash, dash or ksh), tracked or
# new but not ignored, sourced files followed, and over the run: blocks of its workflows
# (.github/workflows), each as the shell its step uses (tests/shell/workflow_runs.py). Fails,
# listing every warning, on any: a warning is mended, or disabled beside its line with the reason.
# Registered as a CTest test.
set -euo pipefail

source=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v shellcheck >/dev/null ||
  { echo "check-shell: shellcheck is not installed (scripts/dev/install-deps.sh test)" >&2; exit 1; }
cd "$source"
git rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "check-shell: $source is not a git checkout: git names the scripts" >&2; exit 1; }

scripts=() workflows=()
while IFS= read -r -d '' file; do
  # Passed over: a file deleted in the working tree, and a link (its target is checked).
  if [ ! -f "$file" ] || [ -L "$file" ]; then continue; fi
  case $file in
    .github/workflows/*.yml | .github/workflows/*.yaml) workflows+=("$file") ;;
    *.sh) scripts+=("$file") ;;
    *)
      if head -n 1 -- "$file" | grep -E '^#! *(/usr/bin/env +)?(/[^ ]*/)?(sh|bash|dash|ksh)( |$)' \
        >/dev/null; then
        scripts+=("$file")
      fi
      ;;
  esac
done < <(git ls-files -z --cached --others --exclude-standard)
[ ${#scripts[@]} -gt 0 ] || { echo "check-shell: git has no shell script in $source" >&2; exit 1; }

status=0
shellcheck -x -S warning -f gcc -- "${scripts[@]}" || status=1
blocks="no workflow"
if [ ${#workflows[@]} -gt 0 ] && ! blocks=$(python3 "$here/workflow_runs.py" "${workflows[@]}")
then
  printf '%s\n' "$blocks"
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "check-shell: shellcheck warns (above): mend each warning, or disable it beside its line" \
    "with the reason" >&2
  exit 1
fi
echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p') -S warning: ${#scripts[@]}" \
  "scripts and ${blocks##*$'\n'}, no warning"
