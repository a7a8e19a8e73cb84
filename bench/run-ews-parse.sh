#!/bin/sh
# Reading one EWS answer: answers of 1, 10 and 40 MB made of empty one-letter
# elements (refused as too many for their size), of the shortest elements
# with text that are still read (the worst shape for the element tree) and,
# as the baseline of the same run, FindItem answers of item ids of the same
# sizes. Prints the memory
# the reading took as a multiple of the answer's size, and the processor time
# per megabyte against the 1 MB answer of the same shape (1.00 = linear).
# Usage: bench/run-ews-parse.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
. "$here/bench/bench-env.sh" "$build" bench_ews_parse

for shape in items short tiny; do
    for mb in 1 10 40; do
        "$build/bin/bench_ews_parse" "$shape" "$mb" >"$work/$shape.$mb"
    done
done
val() { sed -n "s/^$2 //p" "$work/$1"; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shape in items short tiny; do
    base_ms=$(val "$shape.1" cpu_ms)
    for mb in 1 10 40; do
        f="$shape.$mb"
        awk -v s="$shape" -v mb="$mb" -v b="$(val "$f" bytes)" -v p="$(val "$f" peak_delta_kb)" \
            -v c="$(val "$f" cpu_ms)" -v c1="$base_ms" -v r="$(val "$f" result)" 'BEGIN {
            printf "%-5s %2d MB: memory %6.2f x size, %7.0f ms, time per MB %.2f x the 1 MB answer; %s\n",
                s, mb, p * 1024 / b, c, (c / mb) / (c1 > 0 ? c1 : 1), r }'
    done
done
