#!/usr/bin/env bash
# Usage: scripts/dev/fuzz.sh SECONDS [OUT]
# Builds the libFuzzer targets in tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into OUT/build (OUT: build/fuzz by default), then runs each for
# SECONDS. Each target starts from a copy of its seeds (tests/fuzz/corpus/TARGET) in
# OUT/corpus/TARGET, which keeps what earlier runs found; the committed seeds are never written.
# Prints each target's runs, runs per second and the CPU seconds it got (less than SECONDS on a busy
# machine). Fails when any target finds a broken property or a crash, leaving the input under
# OUT/artifacts/TARGET/.
# Needs clang++ and its fuzzer runtime (Debian: clang, and libclang-rt-<major>-dev of its version).
set -euo pipefail

seconds=${1:-}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS (per target, a whole number from 1)" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${2:-$root/build/fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cxx=${FUZZ_CXX:-clang++}
targets=(psquote command_line paths)
declare -A maxLen=([psquote]=1024 [command_line]=4096 [paths]=512)

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (scripts/dev/install-deps.sh fuzz installs clang and its runtime)" >&2
  exit 2
fi

# The targets build through CMake with the project's own settings (tests/fuzz/CMakeLists.txt), in
# a build folder of their own; the build is quiet unless it fails.
build=$out/build
log=$out/build.log
if ! { cmake -S "$root" -B "$build" -DZB_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" &&
  cmake --build "$build" -j2; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz: build failed" >&2
  exit 2
fi

# A freed block is caught being used while it waits in quarantine; 16 MB holds the frees of several
# runs (a run at the command-line limit frees under 2 MB). With the default 256 MB nearly every
# allocation lands on memory that is out of the cache or was handed back to the system and must be
# faulted in again: a fifth of the paths target's time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
summary=()
for target in "${targets[@]}"; do
  corpus=$out/corpus/$target
  artifacts=$out/artifacts/$target
  log=$out/$target.log
  mkdir -p "$corpus" "$artifacts"
  cp "$root/tests/fuzz/corpus/$target"/* "$corpus/"
  status=0
  # Inputs that run long (a line at the command-line limit takes milliseconds, a short one tens of
  # microseconds) are picked for mutation less often than quick ones; they still come up.
  TIMEFORMAT='%U %S'
  { time "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
    -max_len="${maxLen[$target]}" -entropic_scale_per_exec_time=1 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?; } \
    2>"$out/$target.time"
  cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$out/$target.time")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -1)
  line=$(printf '%-13s %10s runs %8s/s  cpu %6s s  cov %5s  corpus %5s' "$target" \
    "${runs:-?}" "${rate:-?}" "${cpu:-?}" "${cov:-?}" "$(find "$corpus" -type f | wc -l)")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("$line  FAILED (exit $status)")
    echo "---- $target failed; from ${log#"$root"/}:" >&2
    grep -A12 -m1 -e '^BROKEN:' -e 'ERROR: AddressSanitizer' -e 'runtime error:' \
      -e 'ERROR: libFuzzer' "$log" >&2 || tail -30 "$log" >&2
    grep -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to /input: /' >&2 || true
    echo "reproduce: $build/tests/fuzz/fuzz_$target INPUT" >&2
  else
    summary+=("$line  ok")
  fi
done

echo "fuzz: $seconds s per target"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
