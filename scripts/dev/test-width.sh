#!/usr/bin/env bash
# Usage: scripts/dev/test-width.sh [--explain]
# Prints how many tests CTest runs at once on this machine (`make test` and `make soak`: ctest
# -jN): as many as it has cores, and no more than its free memory holds at MIB_PER_TEST each.
# The cores are those this process may run on (nproc: affinity, a container's cpuset) and no
# more than a cgroup CPU quota gives; the memory is MemAvailable, or what is left under a cgroup
# memory limit when that is less. At least 1. TEST_JOBS, when set and not empty, is the width
# instead (a whole number above 0); MIB_PER_TEST sets the memory a test is counted at (400). With
# --explain, also says on standard error what decided it. docs/reliable-tests.md, "How wide".
set -euo pipefail

explain=false
[ "${1:-}" = --explain ] && explain=true
if [ -n "${TEST_JOBS:-}" ]; then
  if ! [[ $TEST_JOBS =~ ^[1-9][0-9]*$ ]]; then
    echo "TEST_JOBS must be a whole number above 0, not '$TEST_JOBS'" >&2
    exit 2
  fi
  ! $explain || echo "test width: $TEST_JOBS (TEST_JOBS)" >&2
  echo "$TEST_JOBS"
  exit 0
fi

# What one test running beside the others takes at most: its Wine processes' proportional set
# size, the heaviest being a real PowerShell 7 and its .NET runtime under Wine (one at a time:
# they share the pwsh layer's screen), with the e2e tests' runners, launchers and stand-ins
# around it, and the shared Wine server. Measured over whole runs (docs/reliable-tests.md, "How
# wide"), with room to spare.
mib_per_test=${MIB_PER_TEST:-400}

cores=$(nproc)
# cgroup v2: "max PERIOD" or "QUOTA PERIOD", in microseconds; a quota of 1.5 periods is 2 cores.
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r quota period </sys/fs/cgroup/cpu.max || true
  if [[ ${quota:-max} =~ ^[0-9]+$ && ${period:-0} =~ ^[1-9][0-9]*$ ]]; then
    quota_cores=$(((quota + period - 1) / period))
    [ "$quota_cores" -lt "$cores" ] && cores=$quota_cores
  fi
fi

free_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if [ -r /sys/fs/cgroup/memory.max ] && [ -r /sys/fs/cgroup/memory.current ]; then
  limit=$(cat /sys/fs/cgroup/memory.max)
  if [[ $limit =~ ^[0-9]+$ ]]; then
    left_kib=$(((limit - $(cat /sys/fs/cgroup/memory.current)) / 1024))
    [ "$left_kib" -lt "$free_kib" ] && free_kib=$left_kib
  fi
fi
by_memory=$((free_kib / 1024 / mib_per_test))

width=$cores
[ "$by_memory" -lt "$width" ] && width=$by_memory
[ "$width" -ge 1 ] || width=1
if $explain; then
  echo "test width: $width (cores: $cores; $((free_kib / 1024)) MiB free, room for $by_memory" \
    "tests at $mib_per_test MiB each)" >&2
fi
echo "$width"
