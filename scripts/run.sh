#!/usr/bin/env bash
# Builds Release and runs the headless client on the demo content; extra arguments go to velqo-client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
export BUILD_DIR=${BUILD_DIR:-build-release} BUILD_TYPE=${BUILD_TYPE:-Release}
bash scripts/build.sh >/dev/null
exec "$BUILD_DIR/app/velqo-client" "$@"
