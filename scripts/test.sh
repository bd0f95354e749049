#!/usr/bin/env bash
# What CI runs: install packages, build Debug with AddressSanitizer and UndefinedBehaviorSanitizer,
# run every test, then run every benchmark once briefly and every fuzz target for a few seconds
# (FUZZ_SECONDS, default 3; a separate clang build in build-fuzz) so none of them rots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export BUILD_DIR=${BUILD_DIR:-build-asan} BUILD_TYPE=Debug SANITIZE=ON
bash scripts/build.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}"
# The thread-heavy test programs once more under ThreadSanitizer, in a folder of their own.
tsan_dir=${TSAN_BUILD_DIR:-build-tsan}
tsan_tests=(test_net test_luabind test_core)
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELQO_TSAN=ON -DVELQO_BENCH=OFF >/dev/null
cmake --build "$tsan_dir" -j "${JOBS:-$(nproc)}" --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
  echo "tsan: $t"
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} "$tsan_dir/$t" --gtest_brief=1
done
shopt -s nullglob
smoke_log=$(mktemp)
for b in "$BUILD_DIR"/*_bench; do
  echo "smoke: $(basename "$b")"
  "$b" --benchmark_min_time=0.001 >"$smoke_log" 2>&1 || { cat "$smoke_log"; exit 1; }
done
rm -f "$smoke_log"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-3}"
echo "all tests, benchmark smoke runs and fuzz runs passed"
