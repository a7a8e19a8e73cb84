#!/bin/sh
# The windows' large lists: connecting listed destination mailboxes, filling
# the filter dialog's folder grid and typing into its search bar, each at a
# baseline size and ten times that, with the ratio.
# Usage: bench/run-grids.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_grids -j4 >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/bench_grids"
