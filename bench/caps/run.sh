#!/usr/bin/env bash
# Per-download speed caps against nginx on 127.0.0.1, with the real download manager.
#
#   bench/caps/run.sh
#
# own:    a 12 MiB file capped at 512 KiB/s beside an uncapped 256 MiB one, no global cap: the
#         capped one's average rate from its first byte to its end, as a fraction of its cap
#         (0.97 to 1.00 is what the cap aims at), and how soon the uncapped one was done.
# global: the capped one beside an uncapped file twice its size, under a global cap of 1 MiB/s:
#         the capped one's fraction of its own cap, and the sum of both while both ran (after
#         the global cap's first second's worth), on average and in its largest one-second
#         total, as a fraction of the global cap.
# CAP_SIZE_MIB and OTHER_SIZE_MIB change the sizes; RUNS=n repeats each run. BENCH_CAPS=<binary>
# runs a bench_caps built elsewhere instead of building one in build-bench/.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-1}
cap_size=${CAP_SIZE_MIB:-12}
other_size=${OTHER_SIZE_MIB:-256}

. "$root/bench/common.sh"
install_missing nginx=nginx-light
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ -n "${BENCH_CAPS:-}" ]; then
    bench_caps=$BENCH_CAPS
else
    bench_build "$root" "$build" bench_caps
    bench_caps="$build/bench/bench_caps"
fi

work=$(mktemp -d)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(free_port)
mkdir -p "$work/www" "$work/nginx/logs" "$work/out"
head -c $((cap_size * 1048576)) /dev/urandom >"$work/www/capped.bin"
head -c $((other_size * 1048576)) /dev/urandom >"$work/www/other.bin"
head -c $((2 * cap_size * 1048576)) /dev/urandom >"$work/www/beside.bin"
chmod 755 "$work" "$work/www" # nginx workers read as an unprivileged user
chmod 644 "$work/www/"*.bin
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
wait_for_port "$port"

base="http://127.0.0.1:$port"
run() {
    local label=$1 other=$2 global=$3
    for i in $(seq 1 "$runs"); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        echo "== $label (run $i of $runs)"
        "$bench_caps" "$base/capped.bin" "$base/$other" "$work/out" $((512 * 1024)) "$global"
        for name in capped.bin "$other"; do
            cmp -s "$work/out/$name" "$work/www/$name" || { echo "$name differs" >&2; exit 1; }
        done
    done
}
run "own cap 512 KiB/s beside an uncapped download, no global cap" other.bin 0
run "own cap 512 KiB/s beside an uncapped download, global cap 1 MiB/s" beside.bin $((1024 * 1024))
