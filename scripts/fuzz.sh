#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in their own build folder (FUZZ_BUILD_DIR,
# default build-fuzz) and runs each for SECONDS (default 60). Each target keeps a growing corpus
# in <build>/fuzz/corpus/<name>, starting from the seeds made at build time; a crash, leak or
# time-out stops the run with its input saved as <build>/fuzz/findings/<name>-*.
#   bash scripts/fuzz.sh [SECONDS]        FUZZ_TARGETS="bundle template" limits the targets
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELQO_FUZZ=ON \
  -DVELQO_TESTS=OFF -DVELQO_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" --target fuzz
export ASAN_OPTIONS=${FUZZ_ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
targets=${FUZZ_TARGETS:-$(cd "$build_dir/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}
findings="$build_dir/fuzz/findings"
mkdir -p "$findings"
for t in $targets; do
  corpus="$build_dir/fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "fuzz: $t for ${seconds}s"
  log="$build_dir/fuzz/$t.log"
  if ! "$build_dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$findings/$t-" "$corpus" "$build_dir/fuzz/seeds/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $t found a fault; input saved under $findings"
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | tr '\n' ' ' || true
  echo
done
echo "fuzz: every target ran ${seconds}s without a finding"
