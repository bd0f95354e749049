#!/usr/bin/env bash
# Release build; runs every benchmark and prints each BM_<Name> against BM_<Name>_Baseline (medians
# of REPS repetitions). Benchmarks that measure real time (UseRealTime, "/real_time" in the name)
# and those that time themselves (UseManualTime, "/manual_time") are quoted in real time, the others
# in CPU time; each line says which clock it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
export BUILD_DIR=${BUILD_DIR:-build-release} BUILD_TYPE=Release SANITIZE=OFF
bash scripts/build.sh >/dev/null
shopt -s nullglob
for b in "$BUILD_DIR"/*_bench; do
  [ -n "${1:-}" ] && [[ "$(basename "$b")" != *"$1"* ]] && continue
  echo "== $(basename "$b")"
  "$b" --benchmark_format=csv --benchmark_repetitions="${REPS:-3}" --benchmark_report_aggregates_only=true \
      2>/dev/null | awk -F, '
    $1 ~ /_median"$/ {
      n=$1; gsub(/"/, "", n); sub(/_median$/, "", n)
      real = n ~ /\/(real|manual)_time/; t[n] = real ? $3 : $4; u[n]=$5; c[n] = real ? "real" : "cpu"; order[++k]=n
    }
    END {
      for (i = 1; i <= k; i++) {
        n = order[i]; if (n ~ /_Baseline(\/|$)/) continue
        b = n; if (index(n, "/")) { b = n; sub(/\//, "_Baseline/", b) } else b = n "_Baseline"
        if (b in t && t[b] > 0) printf "%-60s %4s %12.1f %s  baseline %12.1f %s  ratio %.2f\n", n, c[n], t[n], u[n], t[b], u[b], t[n] / t[b]
        else printf "%-60s %4s %12.1f %s  (no baseline)\n", n, c[n], t[n], u[n]
      }
    }'
done
