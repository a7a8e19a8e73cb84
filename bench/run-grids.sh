#!/bin/sh
# The windows' large lists: connecting listed destination mailboxes, filling
# the filter dialog's folder grid and typing into its search bar, each at a
# baseline size and ten times that, with the ratio.
# Usage: bench/run-grids.sh [--tiny] [build folder]   (default: build-bench,
# configured Release when new). --tiny cuts every count down, to check in
# seconds that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_grids
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/bench_grids"
