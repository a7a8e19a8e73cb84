#!/bin/sh
# IMAP fetch benchmark: 2,000 messages of 5 KB and 20 of 5 MB fetched from a
# local Dovecot by our client and by curl's IMAP client in the same run;
# prints the time ratio ours/curl and our peak memory against the largest
# message. Needs dovecot-imapd and curl.
# Usage: bench/run-imap.sh [--tiny] [build folder]   (default: build-bench, configured
# Release when new). --tiny cuts every count and size down, to check in seconds
# that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_imap
"$build/bin/bench_imap"
