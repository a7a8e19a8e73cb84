#!/bin/sh
# Duplicate look-up and recording at 10,000 and 1,000,000 stored keys, and
# message keys per second over 10,000 generated headers.
# Usage: bench/run-duplicates.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_duplicates -j4 >/dev/null
"$build/bin/bench_duplicates"
