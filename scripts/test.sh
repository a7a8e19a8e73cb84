#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the tests start and
# stop their own servers on loopback ports).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
