#!/bin/sh
# Reading one EWS answer: answers of 1, 10 and 40 MB made of empty one-letter
# elements (refused as too many for their size), of the shortest elements
# with text that are still read (the worst shape for the element tree) and,
# as the baseline of the same run, FindItem answers of item ids of the same
# sizes. Prints the memory
# the reading took as a multiple of the answer's size, and the processor time
# per megabyte against the smallest answer of the same shape (1.00 = linear).
# Usage: bench/run-ews-parse.sh [--tiny] [build folder]   (default: build-bench,
# configured Release when new). --tiny reads answers of a few kilobytes, to
# check in seconds that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_ews_parse
bench_scratch
sizes="1 10 40"
[ -z "$BENCH_TINY" ] || sizes="0.01 0.1 0.4"

for shape in items short tiny; do
    for mb in $sizes; do
        "$build/bin/bench_ews_parse" "$shape" "$mb" >"$work/$shape.$mb"
    done
done
val() { sed -n "s/^$2 //p" "$work/$1"; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shape in items short tiny; do
    base_ms=$(val "$shape.${sizes%% *}" cpu_ms)
    for mb in $sizes; do
        f="$shape.$mb"
        awk -v s="$shape" -v mb="$mb" -v b="$(val "$f" bytes)" -v p="$(val "$f" peak_delta_kb)" \
            -v c="$(val "$f" cpu_ms)" -v c1="$base_ms" -v first="${sizes%% *}" -v r="$(val "$f" result)" 'BEGIN {
            printf "%-5s %5s MB: memory %6.2f x size, %7.0f ms, time per MB %.2f x the smallest answer; %s\n",
                s, mb, p * 1024 / b, c, (c / mb) / ((c1 > 0 ? c1 : 1) / first), r }'
    done
done
