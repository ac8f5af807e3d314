#!/usr/bin/env bash
# Usage: scripts/release/version.sh SOURCE_DIR, in the small project of
# tests/release/check_reproducible_test.sh: its version.
set -euo pipefail
echo 1.0.0
