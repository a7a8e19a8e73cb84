#!/bin/sh
# EWS upload: 1,000 messages of 5 KB and 3 of 25 MB sent to the fake Exchange
# server through the client, and the same SOAP envelopes sent with curl
# (one curl process, one kept-alive connection) in the same run. Prints the
# time ratio client/curl and the client's peak memory against the largest
# message.
# Usage: bench/run-ews.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_ews fake_exchange_server -j4 >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Test CA and a localhost certificate.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench-ca -keyout "$work/ca.key" -out "$work/ca.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$work/ext"
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/ext" -out "$work/server.pem" 2>/dev/null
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

# curl: one config, one process, the same envelopes in the same order.
start_server curl
for f in "$work"/env/env*.xml; do
    printf 'url = "%s"\ndata-binary = "@%s"\noutput = "/dev/null"\nuser = "%s:%s"\ncacert = "%s"\nsilent\nfail\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: \\"http://schemas.microsoft.com/exchange/services/2006/messages/CreateItem\\""\nnext\n' \
        "$url" "$f" "$user" "$password" "$work/ca.pem"
done | sed '$d' >"$work/curl-all.cfg"
head -n $((1000 * 10 - 1)) "$work/curl-all.cfg" >"$work/curl-small.cfg"
tail -n +$((1000 * 10 + 1)) "$work/curl-all.cfg" >"$work/curl-large.cfg"
t0=$(now_ms); curl -K "$work/curl-small.cfg"; t1=$(now_ms); curl -K "$work/curl-large.cfg"; t2=$(now_ms)
curl_small=$((t1 - t0)); curl_large=$((t2 - t1))
stop_server
echo "curl: $(tail -1 "$work/server.curl.log")"

# The client, against a fresh server.
start_server client
"$build/bin/bench_ews" run "$url" "$user" "$password" >"$work/client.out"
stop_server
echo "client: $(tail -1 "$work/server.client.log")"

val() { sed -n "s/^$1 //p" "$work/client.out"; }
client_small=$(val client_small_ms); client_large=$(val client_large_ms)
awk -v cs="$client_small" -v cl="$client_large" -v us="$curl_small" -v ul="$curl_large" \
    -v peak="$(val peak_rss_kb)" -v base="$(val baseline_rss_kb)" -v big="$(val largest_kb)" \
    -v start="$(val start_rss_kb)" 'BEGIN {
    printf "1000 x 5 KB : client %6d ms, curl %6d ms, ratio %.2f\n", cs, us, cs / us
    printf "3 x 25 MB   : client %6d ms, curl %6d ms, ratio %.2f\n", cl, ul, cl / ul
    printf "total       : client %6d ms, curl %6d ms, ratio client/curl %.2f (target <= 1.2)\n", cs + cl, us + ul, (cs + cl) / (us + ul)
    printf "peak memory : %d KB = %.2f x largest message (target <= 4); %.2f x over the %d KB peak before the large ones; %d KB after login\n", peak, peak / big, (peak - base) / big, base, start
}'
