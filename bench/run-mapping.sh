#!/bin/sh
# The main window's mapping grid: importing a mapping CSV and rebuilding the
# drop-downs at 1,000 rows (the baseline) and 10,000 rows, with the ratio.
# Usage: bench/run-mapping.sh [--tiny] [build folder]   (default: build-bench, configured
# Release when new). --tiny cuts every count and size down, to check in seconds
# that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_mapping
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/bench_mapping"
