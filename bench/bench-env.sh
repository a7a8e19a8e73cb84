# Sourced by the benchmark scripts (POSIX sh, so it runs under dash as well
# as bash). The script sets $here to the repository root first, then calls:
#   bench_args "$@"       reads [--tiny] [build folder]: sets $build (default
#                         build-bench) and exports BENCH_TINY=1 for --tiny
#   bench_build target... configures $build (Release, when it is new; an
#                         existing build folder keeps its own settings) and
#                         builds the targets
#   bench_scratch         makes a scratch folder $work that is removed on exit
#                         (with the server and the relay whose pids the
#                         script puts in $server_pid and $relay_pid), and a test CA with a localhost
#                         certificate in it: ca.pem, server.pem, server.key
bench_args() {
    build=
    while [ $# -gt 0 ]; do
        case $1 in
        --tiny) BENCH_TINY=1; export BENCH_TINY ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) build=$1 ;;
        esac
        shift
    done
    build=${build:-$here/build-bench}
}

bench_build() {
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target "$@" -j4 >/dev/null
}

bench_scratch() {
    work=$(mktemp -d)
    server_pid=
    relay_pid=
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench-ca -keyout "$work/ca.key" -out "$work/ca.pem" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$work/ext"
    openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
    openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
        -extfile "$work/ext" -out "$work/server.pem" 2>/dev/null
}

bench_cleanup() {
    for pid in $server_pid $relay_pid; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
