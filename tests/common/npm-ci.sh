#!/usr/bin/env bash
# Usage: tests/common/npm-ci.sh PACKAGE_DIR TOOLS_DIR FILE
# Installs the npm packages that PACKAGE_DIR's package.json and package-lock.json pin, with their
# checksums, into TOOLS_DIR (`npm ci`, which refuses a lockfile that does not match), unless
# TOOLS_DIR already holds that lockfile's install: the same lockfile and FILE, a path under
# TOOLS_DIR/node_modules that the install leaves. No package's install script runs. Used by the
# checks that run npm tools: tests/workflow/check-workflow.sh and tests/release/check-sbom.sh.
set -euo pipefail

usage="usage: $0 PACKAGE_DIR TOOLS_DIR FILE"
packages=${1:?$usage}
tools=${2:?$usage}
file=${3:?$usage}

mkdir -p "$tools"
if ! cmp -s "$packages/package-lock.json" "$tools/package-lock.json" ||
  [ ! -e "$tools/node_modules/$file" ]; then
  rm -rf "$tools/node_modules" "$tools/package-lock.json"
  cp "$packages/package.json" "$packages/package-lock.json" "$tools/"
  (cd "$tools" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
fi
