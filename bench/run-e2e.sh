#!/bin/sh
# End to end: whole folders migrated by the engine (IMAP fetch, hand-off,
# message key, duplicate look-up, the four EWS calls, record) from a real
# Dovecot into the fake Exchange server, against a baseline in the same run:
# curl fetching the same messages from the same Dovecot over one connection,
# plus curl sending the SOAP requests the engine sent (recorded by the server)
# over one kept-alive connection to a fresh fake server. Folders: 500 x 20 KB,
# 200 x 64 KB, 1 x 50 MB. Prints ms per message for both, the ratio, and the
# engine's peak memory over its baseline as a multiple of the largest message.
# Needs dovecot-imapd and curl.
# Usage: bench/run-e2e.sh [build folder]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
. "$here/bench/bench-env.sh" "$build" bench_e2e fake_exchange_server

user=bench@contoso.test
password='bench-pass'
start_server() { # name [record folder]
    mkfifo "$work/stdin.$1"
    FAKE_EXCHANGE_RECORD=$2 "$build/bin/fake_exchange_server" "$work/server.pem" "$work/server.key" "$user" \
        "$password" <"$work/stdin.$1" >"$work/port.$1" 2>"$work/server.$1.log" &
    server_pid=$!
    exec 3>"$work/stdin.$1"
    while ! grep -q PORT "$work/port.$1" 2>/dev/null; do sleep 0.1; done
    port=$(sed -n 's/^PORT //p' "$work/port.$1")
}
stop_server() {
    exec 3>&-
    wait "$server_pid" || true
    server_pid=
}
now_ms() { date +%s%3N; }

# curl config for recorded requests $2..$3 (1-based lines of the index).
curl_config() { # record folder, first line, last line
    sed -n "$2,$3p" "$1/index.txt" | while read -r n path action; do
        printf 'url = "https://localhost:%s%s"\ndata-binary = "@%s/%s.xml"\noutput = "/dev/null"\nuser = "%s:%s"\ncacert = "%s"\nsilent\nshow-error\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: %s"\nheader = "Expect:"\nnext\n' \
            "$port" "$path" "$1" "$n" "$user" "$password" "$work/ca.pem" "$(printf '%s' "$action" | sed 's/"/\\"/g')"
    done | sed '$d'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for folder in small medium large; do
    rec="$work/rec.$folder"
    mkdir -p "$rec" "$work/data.$folder"
    start_server "engine.$folder" "$rec"
    printf '[General]\nExtraCaFile=%s\nEwsHost=localhost:%s\nDataFolder=%s/\n' "$work/ca.pem" "$port" \
        "$work/data.$folder" >"$work/fenwarp.$folder.ini"
    FENWARP_CONFIG="$work/fenwarp.$folder.ini" "$build/bin/bench_e2e" "$folder" "$work/server.pem" \
        "$work/server.key" "$user" "$password" >"$work/engine.$folder.out"
    stop_server

    # The requests before the marker set up the mailbox (login, folder);
    # those after it are the folder run.
    marker=$(grep -n ' /bench-folder-run-starts ' "$rec/index.txt" | cut -d: -f1)
    total=$(wc -l <"$rec/index.txt")
    start_server "curl.$folder"
    [ "$marker" -gt 1 ] && { curl_config "$rec" 1 $((marker - 1)) >"$work/setup.cfg"; curl -K "$work/setup.cfg"; }
    curl_config "$rec" $((marker + 1)) "$total" >"$work/run.cfg"
    t0=$(now_ms); curl -K "$work/run.cfg"; t1=$(now_ms)
    stop_server
    curl_soap=$((t1 - t0))

    val() { sed -n "s/^$1 //p" "$work/engine.$folder.out"; }
    awk -v name="$folder" -v n="$(val messages)" -v size="$(val largest_kb)" -v engine="$(val engine_ms)" \
        -v imap="$(val curl_imap_ms)" -v soap="$curl_soap" -v peak="$(val peak_rss_kb)" \
        -v base="$(val baseline_rss_kb)" -v requests="$((total - marker))" -v user="$(val engine_user_ms)" \
        -v sys="$(val engine_sys_ms)" 'BEGIN {
        curl = imap + soap
        printf "%-6s %3d x %5d KB: engine %7.2f ms/msg, curl %7.2f ms/msg (IMAP %d ms + %d SOAP requests %d ms), ratio %.2f; peak memory %.2f x largest message over a %d KB baseline; engine processor time %.2f ms/msg user, %.2f ms/msg system\n",
            name, n, size, engine / n, curl / n, imap, requests, soap, engine / curl, (peak - base) / size, base, user / n, sys / n
    }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
