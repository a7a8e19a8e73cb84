#!/bin/sh
# End to end: whole folders migrated by the engine (IMAP fetch, hand-off,
# message key, duplicate look-up, the four EWS calls, record) from a real
# Dovecot into the fake Exchange server, against a baseline in the same run:
# curl fetching the same messages from the same Dovecot over one connection,
# plus curl sending the SOAP requests the engine sent (recorded by the server)
# over one kept-alive connection to a fresh fake server, one after the other.
# Folders: 500 x 20 KB, 200 x 64 KB, 1 x 50 MB (each a folder that exists in
# the destination already), and 100 new folders of 2 x 20 KB, each run three
# times; prints the medians of ms per message (and per folder) for both,
# their ratio, the engine's peak memory over its baseline as a multiple of
# the largest message, its processor time during the folder runs (the
# relay's thread and the marker requests left out), and the round trips the
# engine waited for one after the other in a folder run before its first
# message: the IMAP round trips before the one that fetched it (commands
# written together are one, on both connections; at 0 ms a batch may count
# as more, see bench/relay/DelayRelay.h) plus the SOAP requests before the
# first CreateItem.
# Both sides are measured alike: Dovecot is warmed by an untimed curl pass
# first, the server records the request bodies in both phases, and curl's
# times are what curl reports for its transfers (its process start and its
# configuration are outside them).
# A relay in front of Dovecot and one in front of the fake Exchange server
# hand every answer to the client N ms late (--rtt-ms N, 0 by default), for
# the engine and curl alike: a server N ms away. They are there at every N,
# 0 included, so that a change of N changes only the delay.
# Needs dovecot-imapd and curl.
# Usage: bench/run-e2e.sh [--rtt-ms N] [--tiny] [build folder]   (default: build-bench, configured
# Release when new). BENCH_CASES="many large" runs only the cases named. --tiny cuts every count and size down, to check in seconds
# that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
rtt_ms=0
if [ "${1:-}" = --rtt-ms ]; then
    rtt_ms=$2
    shift 2
fi
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_e2e fake_exchange_server bench_delay_relay
bench_scratch
runs=3
[ -z "${BENCH_TINY:-}" ] || runs=1

user=bench@contoso.test
password='bench-pass'
# Starts a fake server recording into a folder, and the relay in front of it;
# $port is where the client connects.
start_server() { # name, record folder
    mkfifo "$work/stdin.$1"
    FAKE_EXCHANGE_RECORD=$2 "$build/bin/fake_exchange_server" "$work/server.pem" "$work/server.key" "$user" \
        "$password" <"$work/stdin.$1" >"$work/port.$1" 2>"$work/server.$1.log" &
    server_pid=$!
    exec 3>"$work/stdin.$1"
    while ! grep -q PORT "$work/port.$1" 2>/dev/null; do sleep 0.1; done
    port=$(sed -n 's/^PORT //p' "$work/port.$1")
    # Not holding the server's standard input open: its end stops it.
    "$build/bin/bench_delay_relay" "$port" "$rtt_ms" >"$work/relay.$1" 3>&- &
    relay_pid=$!
    while ! grep -q PORT "$work/relay.$1" 2>/dev/null; do sleep 0.1; done
    port=$(sed -n 's/^PORT //p' "$work/relay.$1")
}
stop_server() {
    exec 3>&-
    wait "$server_pid" || true
    server_pid=
    if [ -n "$relay_pid" ]; then
        kill "$relay_pid" 2>/dev/null || true
        wait "$relay_pid" 2>/dev/null || true
        relay_pid=
    fi
}

# curl config for recorded requests $2..$3 (1-based lines of the index),
# markers left out, made by one awk process; each transfer writes its time in
# seconds.
curl_config() { # record folder, first line, last line
    awk -v first="$2" -v last="$3" -v folder="$1" -v port="$port" -v user="$user:$password" -v ca="$work/ca.pem" '
    NR >= first && NR <= last && $2 != "/bench-folder-run-starts" {
        n = $1; path = $2; $1 = ""; $2 = ""; action = substr($0, 3); gsub(/"/, "\\\"", action)
        if (sent++) print "next"
        printf "url = \"https://localhost:%s%s\"\ndata-binary = \"@%s/%s.xml\"\noutput = \"/dev/null\"\n", port, path, folder, n
        printf "user = \"%s\"\ncacert = \"%s\"\nsilent\nshow-error\nwrite-out = \"%%{time_total}\\n\"\n", user, ca
        printf "header = \"Content-Type: text/xml; charset=utf-8\"\nheader = \"SOAPAction: %s\"\nheader = \"Expect:\"\n", action
    }' "$1/index.txt"
}
sum_ms() { awk '{ s += $1 } END { printf "%d\n", s * 1000 }'; }
# For each folder run of a record (from one marker to the next), the SOAP
# requests before its first CreateItem, space-separated.
soap_before_first() { # record folder
    awk '$2 == "/bench-folder-run-starts" { if (runs++) printf "%d ", n; n = 0; counting = 1; next }
         counting && $NF ~ /CreateItem"?$/ { counting = 0 }
         counting { ++n }
         END { printf "%d\n", n }' "$1/index.txt"
}
# The median over the folder runs of IMAP round trips plus SOAP requests
# before the first message, and the figure of the first run.
round_trips_before_first() { # IMAP counts, SOAP counts
    echo "$1" "$2" | awk '{ half = NF / 2; for (i = 1; i <= half; ++i) v[i] = $i + $(i + half)
        first = v[1]; for (i = 2; i <= half; ++i) for (k = i; k > 1 && v[k - 1] > v[k]; --k) { t = v[k]; v[k] = v[k - 1]; v[k - 1] = t }
        printf "%d %d\n", first, v[int((half + 1) / 2)] }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); round trip $rtt_ms ms"
for folder in ${BENCH_CASES:-small medium large many}; do
    : >"$work/results.$folder"
    run=1
    while [ "$run" -le "$runs" ]; do
        rec="$work/rec.$folder.$run"
        mkdir -p "$rec" "$work/data.$folder.$run"
        start_server "engine.$folder.$run" "$rec"
        printf '[General]\nExtraCaFile=%s\nEwsHost=localhost:%s\nDataFolder=%s/\n' "$work/ca.pem" "$port" \
            "$work/data.$folder.$run" >"$work/fenwarp.$folder.ini"
        out="$work/engine.$folder.$run.out"
        BENCH_RTT_MS=$rtt_ms FENWARP_CONFIG="$work/fenwarp.$folder.ini" "$build/bin/bench_e2e" "$folder" \
            "$work/server.pem" "$work/server.key" "$user" "$password" >"$out"
        stop_server

        # The requests before the first marker set up the mailbox (login,
        # folder); those after it are the folder runs. The curl side's server
        # records too.
        marker=$(grep -n ' /bench-folder-run-starts ' "$rec/index.txt" | head -n 1 | cut -d: -f1)
        total=$(wc -l <"$rec/index.txt")
        requests=$(grep -vc ' /bench-folder-run-starts ' "$rec/index.txt" | awk -v m="$marker" '{ print $1 - m + 1 }')
        serial=$(round_trips_before_first "$(sed -n 's/^imap_round_trips_before_first //p' "$out")" \
            "$(soap_before_first "$rec")")
        mkdir -p "$rec.curl"
        start_server "curl.$folder.$run" "$rec.curl"
        if [ "$marker" -gt 1 ]; then
            curl_config "$rec" 1 $((marker - 1)) >"$work/setup.cfg"
            curl -K "$work/setup.cfg" >/dev/null
        fi
        curl_config "$rec" $((marker + 1)) "$total" >"$work/run.cfg"
        curl_soap=$(curl -K "$work/run.cfg" | sum_ms)
        stop_server

        val() { sed -n "s/^$1 //p" "$out"; }
        echo "$(val engine_ms) $(val curl_imap_ms) $curl_soap $(val peak_rss_kb) $(val baseline_rss_kb)" \
            "$(val engine_user_ms) $(val engine_sys_ms) $(val messages) $(val largest_kb) $requests" \
            "$(val folders) $serial" >>"$work/results.$folder"
        rm -rf "$rec" "$rec.curl" "$work/data.$folder.$run"
        run=$((run + 1))
    done
    # Medians of the runs, column by column; peak memory is the largest.
    sort -n -k1,1 "$work/results.$folder" | awk -v name="$folder" -v rtt="$rtt_ms" '
    { for (c = 1; c <= NF; ++c) col[c, NR] = $c; peak = $4 - $5 > peak ? $4 - $5 : peak; base = $5;
      n = $8; size = $9; requests = $10; folders = $11; first = $12; typical = $13 }
    function median(c,   i, k, v, t) {
        for (i = 1; i <= NR; ++i) v[i] = col[c, i]
        for (i = 2; i <= NR; ++i) for (k = i; k > 1 && v[k - 1] > v[k]; --k) { t = v[k]; v[k] = v[k - 1]; v[k - 1] = t }
        return v[int((NR + 1) / 2)]
    }
    END {
        engine = median(1); imap = median(2); soap = median(3); curl = imap + soap
        if (curl < 1) curl = 1
        printf "%-6s %3d x %5d KB in %d folders, %d ms round trip: engine %7.2f ms/msg, curl %7.2f ms/msg (IMAP %d ms + %d SOAP requests %d ms), ratio %.2f; peak memory %.2f x largest message over a %d KB baseline; engine processor time %.2f ms/msg user, %.2f ms/msg system (medians of %d runs)\n",
            name, n, size, folders, rtt, engine / n, curl / n, imap, requests, soap, engine / curl, peak / size, base,
            median(6) / n, median(7) / n, NR
        printf "%-6s serial round trips before a folder run'"'"'s first message: %d in the first folder run, %d in the median one; %.1f ms per folder, curl %.1f ms\n",
            name, first, typical, engine / folders, curl / folders
    }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
