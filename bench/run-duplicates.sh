#!/bin/sh
# Duplicate look-up and recording at 10,000 and 1,000,000 stored keys, and
# message keys per second over 10,000 generated headers.
# Usage: bench/run-duplicates.sh [--tiny] [build folder]   (default: build-bench, configured
# Release when new). --tiny cuts every count and size down, to check in seconds
# that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_duplicates
"$build/bin/bench_duplicates"
