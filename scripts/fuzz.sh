#!/usr/bin/env bash
# Usage: scripts/fuzz.sh SECONDS
# Builds the libFuzzer targets in tests/fuzz into build/fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on), then runs each for SECONDS. Each target starts from a copy of its
# seeds (tests/fuzz/corpus/TARGET) in build/fuzz/corpus/TARGET, which keeps what earlier runs found;
# the committed seeds are never written. Fails when any target finds a broken property or a crash,
# leaving the input under build/fuzz/artifacts/TARGET/.
# Needs clang++ and its fuzzer runtime (Debian: clang, libclang-rt-14-dev).
set -euo pipefail

seconds=${1:-}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS (per target, a whole number from 1)" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/fuzz
cxx=${FUZZ_CXX:-clang++}
targets=(psquote command_line paths)
declare -A maxLen=([psquote]=1024 [command_line]=4096 [paths]=512)

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (Debian packages: clang libclang-rt-14-dev)" >&2
  exit 2
fi

flags=(-std=c++17 -Wall -Wextra -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
  -fno-sanitize-recover=all -I"$root/src" -I"$root/tests/fuzz")
# Everything a target is built from; a change to any of them rebuilds all targets.
inputs=("$root/src/paths.cpp" "$root/src/bridge.cpp" "$root"/src/*.h "$root"/tests/fuzz/*.h
  "$root"/tests/fuzz/*.cpp "${BASH_SOURCE[0]}")

stale() {  # stale FILE: FILE is missing or older than an input
  local input
  [ -e "$1" ] || return 0
  for input in "${inputs[@]}"; do
    [ "$input" -nt "$1" ] && return 0
  done
  return 1
}

mkdir -p "$out/obj"
build_start=$SECONDS
for target in "${targets[@]}"; do
  if stale "$out/fuzz_$target"; then
    stale_targets=1
    break
  fi
done
if [ -n "${stale_targets:-}" ]; then
  echo "fuzz: building into ${out#"$root"/}"
  # The code under test and the stub get coverage instrumentation; each target links libFuzzer.
  pids=()
  for source in src/paths.cpp src/bridge.cpp tests/fuzz/stub_platform.cpp; do
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$root/$source" \
      -o "$out/obj/$(basename "$source" .cpp).o" &
    pids+=($!)
  done
  built=1
  for pid in "${pids[@]}"; do wait "$pid" || built=; done
  [ -n "$built" ] || { echo "fuzz: build failed" >&2; exit 2; }
  pids=()
  for target in "${targets[@]}"; do
    "$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/tests/fuzz/fuzz_$target.cpp" \
      "$out"/obj/{paths,bridge,stub_platform}.o -o "$out/fuzz_$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || built=; done
  [ -n "$built" ] || { echo "fuzz: build failed" >&2; exit 2; }
  echo "fuzz: built in $((SECONDS - build_start)) s"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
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
  "$out/fuzz_$target" -max_total_time="$seconds" -max_len="${maxLen[$target]}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -1)
  line=$(printf '%-13s %10s runs %8s/s  cov %5s  corpus %5s' "$target" "${runs:-?}" \
    "${rate:-?}" "${cov:-?}" "$(find "$corpus" -type f | wc -l)")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("$line  FAILED (exit $status)")
    echo "---- $target failed; from ${log#"$root"/}:" >&2
    grep -A12 -m1 -e '^BROKEN:' -e 'ERROR: AddressSanitizer' -e 'runtime error:' \
      -e 'ERROR: libFuzzer' "$log" >&2 || tail -30 "$log" >&2
    grep -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to /input: /' >&2 || true
    echo "reproduce: $out/fuzz_$target INPUT" >&2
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
