#!/bin/sh
# EWS upload: groups of 1, 5, 13, 20 and 64 KB messages and 3 of 25 MB sent to
# the fake Exchange server through the client, and the same SOAP envelopes
# sent with curl (one curl process per group, one kept-alive connection) in
# the same run. Prints the time ratio client/curl per group and the client's
# peak memory against the largest message.
# Usage: bench/run-ews.sh [--tiny] [build folder]   (default: build-bench, configured
# Release when new). --tiny cuts every count and size down, to check in seconds
# that the road runs; its figures mean nothing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/bench-env.sh"
bench_args "$@"
bench_build bench_ews fake_exchange_server
bench_scratch
printf '[General]\nExtraCaFile=%s\n' "$work/ca.pem" >"$work/fenwarp.ini"
export FENWARP_CONFIG="$work/fenwarp.ini"

user=bench@contoso.test
password='bench-pass'
start_server() {
    mkfifo "$work/stdin.$1"
    "$build/bin/fake_exchange_server" "$work/server.pem" "$work/server.key" "$user" "$password" \
        <"$work/stdin.$1" >"$work/port.$1" 2>"$work/server.$1.log" &
    server_pid=$!
    exec 3>"$work/stdin.$1"
    while ! grep -q PORT "$work/port.$1" 2>/dev/null; do sleep 0.1; done
    port=$(sed -n 's/^PORT //p' "$work/port.$1")
    url="https://localhost:$port/ews/exchange.asmx"
}
stop_server() {
    exec 3>&-
    wait "$server_pid" || true
    server_pid=
}

mkdir "$work/env"
"$build/bin/bench_ews" dump "https://localhost/ews/exchange.asmx" "$user" "$password" "$work/env"
now_ms() { date +%s%3N; }

# curl: one config per group, the same envelopes in the same order.
start_server curl
ls "$work"/env/env*.xml >"$work/files"
first=1
while read -r label count; do
    sed -n "$first,$((first + count - 1))p" "$work/files" | while read -r f; do
        printf 'url = "%s"\ndata-binary = "@%s"\noutput = "/dev/null"\nuser = "%s:%s"\ncacert = "%s"\nsilent\nfail\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: \\"http://schemas.microsoft.com/exchange/services/2006/messages/CreateItem\\""\nheader = "Expect:"\nnext\n' \
            "$url" "$f" "$user" "$password" "$work/ca.pem"
    done | sed '$d' >"$work/curl.$label.cfg"
    t0=$(now_ms); curl -K "$work/curl.$label.cfg"; t1=$(now_ms)
    echo "$label $count $((t1 - t0))" >>"$work/curl.times"
    first=$((first + count))
done <"$work/env/groups.txt"
stop_server
echo "curl: $(tail -1 "$work/server.curl.log")"

# The client, against a fresh server.
start_server client
"$build/bin/bench_ews" run "$url" "$user" "$password" >"$work/client.out"
stop_server
echo "client: $(tail -1 "$work/server.client.log")"

val() { sed -n "s/^$1 //p" "$work/client.out"; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
while read -r label count curl_ms; do
    awk -v l="$label" -v n="$count" -v c="$(val "client_ms_$label")" -v u="$curl_ms" 'BEGIN {
        printf "%4d x %-5s: client %6d ms, curl %6d ms, ratio %.2f (target <= 1.1)\n", n, l, c, u, c / (u > 0 ? u : 1) }'
done <"$work/curl.times"
awk -v peak="$(val peak_rss_kb)" -v base="$(val baseline_rss_kb)" -v big="$(val largest_kb)" -v start="$(val start_rss_kb)" 'BEGIN {
    printf "peak memory : %d KB = %.2f x largest message; %.2f x over the %d KB peak before the large ones; %d KB after login\n", peak, peak / big, (peak - base) / big, base, start
}'
