#!/bin/sh
# The main window's mapping grid: importing a mapping CSV and rebuilding the
# drop-downs at 1,000 rows (the baseline) and 10,000 rows, with the ratio.
# Usage: bench/run-mapping.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_mapping -j4 >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/bench_mapping"
