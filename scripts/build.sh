#!/usr/bin/env bash
# Configures and builds. BUILD_DIR, BUILD_TYPE and SANITIZE (ON/OFF) select the variant.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
build_type=${BUILD_TYPE:-Debug}
sanitize=${SANITIZE:-OFF}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DVELQO_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
