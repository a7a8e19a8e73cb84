#!/bin/sh
# IMAP fetch benchmark: 2,000 messages of 5 KB and 20 of 5 MB fetched from a
# local Dovecot by our client and by curl's IMAP client in the same run;
# prints the time ratio ours/curl and our peak memory against the largest
# message. Needs dovecot-imapd and curl.
# Usage: bench/run-imap.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_imap -j4 >/dev/null
"$build/bin/bench_imap"
