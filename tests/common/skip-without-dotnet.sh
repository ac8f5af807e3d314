#!/usr/bin/env bash
# Stands in for a test layer that needs the .NET SDK, on a machine without it: the layer shows
# as skipped (status 77, the test's SKIP_RETURN_CODE), never as passed. Under CI (CI=true) it
# fails instead, so that CI cannot be green without every layer.
#   skip-without-dotnet.sh WHAT   WHAT names the layer, as in "the PowerShell engine tests"
set -euo pipefail
if [ "${CI:-}" = true ]; then
  echo "failed: $1 need the .NET SDK (dotnet) on PATH, and CI must run them"
  exit 1
fi
echo "skipped: $1 need the .NET SDK (dotnet) on PATH"
exit 77
