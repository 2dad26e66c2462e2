#!/usr/bin/env bash
# Fuzzes the configuration lookup, the value cipher and the log's entry writer.
#
#   scripts/fuzz.sh [SECONDS]
#
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz, runs each once over its kept
# corpus tests/fuzz/corpus/<target> (seeds and every input that ever found a
# fault), then fuzzes it for SECONDS (default 20, the short run of CI; by hand
# e.g. scripts/fuzz.sh 600) and prints how many inputs it executed. New
# interesting inputs go to build-fuzz/corpus/<target>, findings to
# build-fuzz/findings/. Installs nothing: scripts/install-deps.sh provides clang
# and libclang-rt. Exit status 0 when no target found anything, 1 when one did,
# 2 for a wrong command line.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

secs=${1:-20}
case $secs in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

# Target name and the longest input worth trying: a configuration file of a
# few dozen lines, a stored value a little past its 200 digits, a log entry with
# texts and a data block past 999 bytes.
targets=(
  "fuzz_ini_lookup 4096"
  "fuzz_ini_decipher 512"
  "fuzz_msg_write 4096"
)

build=$top/build-fuzz
cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 2

# The targets write their files below this folder; it goes with this run,
# also when a finding aborted a target before it could clean up.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$base/seqchk-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export SEQCHK_FUZZ_DIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/findings" "$build/logs"
failed=0
total=0
for entry in "${targets[@]}"; do
  read -r name maxlen <<<"$entry"
  kept=$top/tests/fuzz/corpus/$name
  work=$build/corpus/$name
  log=$build/logs/$name.log
  mkdir -p "$work"

  # The kept corpus first, every input once: the regression cases.
  if ! "$build/$name" -runs=0 -artifact_prefix="$build/findings/$name-" "$kept" >"$log" 2>&1; then
    echo "fuzz: $name: FAILED on its kept corpus (log: $log)" >&2
    grep -E "fuzz check failed|ERROR|SUMMARY|Test unit written" "$log" >&2 || tail -n 20 "$log" >&2
    failed=1
    continue
  fi

  # Then new inputs for the given time; new finds go to the work corpus only.
  if ! "$build/$name" -max_total_time="$secs" -max_len="$maxlen" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" "$work" "$kept" >"$log" 2>&1; then
    echo "fuzz: $name: FINDING (log: $log)" >&2
    grep -E "fuzz check failed|ERROR|SUMMARY|Test unit written" "$log" >&2 || tail -n 20 "$log" >&2
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "fuzz: $name: ${runs:-?} executions (${rate:-?} per second), kept corpus $(ls "$kept" | wc -l) inputs passed"
  total=$((total + ${runs:-0}))
done

echo "fuzz: $total executions in all"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED: see above; the inputs are in $build/findings/" >&2
  exit 1
fi
