#!/usr/bin/env bash
# Engine benchmarks against nginx on 127.0.0.1, with curl as the reference client in the same run.
#
#   bench/engine/run.sh [throughput|cap|cap3|many|all]     (default: all)
#
# throughput: a 1 GiB file (and a 256 MiB one, to see whether memory grows with the size)
#             downloaded by the real download manager and by curl; wall time, CPU time and
#             peak memory of each, and the ratios. RUNS=3 runs each, the median is shown.
# cap:        a 20 MiB file at a 1 MiB/s cap, the file size sampled every 100 ms; the average
#             rate and the largest one-second burst after the first second, beside
#             curl --limit-rate 1M.
# cap3:       the same file three times at once under one 1 MiB/s cap: the total rate of the
#             three and its largest one-second burst, beside three curl --limit-rate 1M at once
#             (curl caps each transfer, so its total is three times as high).
# many:       100 downloads of one 4 MiB file from one server at once under a 40 MiB/s cap (so
#             that each runs for about ten seconds): how many received data within the same
#             second, and the peak threads, memory and HTTP clients, beside one download.
set -euo pipefail

mode=${1:-all}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}

. "$root/bench/common.sh"
install_missing nginx=nginx-light curl=curl /usr/bin/time=time python3=python3 bc=bc
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVT_BUILD_BENCH=ON \
    -DKVT_BUILD_TESTS=OFF -DKVT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target bench_download -- -j2 >/dev/null
bench_download="$build/bench/bench_download"

work=$(mktemp -d)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(free_port)

mkdir -p "$work/www" "$work/nginx/logs" "$work/out"
chmod 755 "$work" "$work/www" # nginx workers read as an unprivileged user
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

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# One timed run: prints "wall user+sys peakKiB".
timed() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4}' "$work/time"
}

throughput() {
    local size_mib=$1 name="big-$1.bin"
    head -c $((size_mib * 1048576)) /dev/urandom >"$work/www/$name"
    local want
    want=$(sha256sum "$work/www/$name" | cut -d' ' -f1)
    local url="http://127.0.0.1:$port/$name"
    : >"$work/kvt.txt"
    : >"$work/curl.txt"
    for _ in $(seq 1 "$runs"); do
        rm -rf "$work/out"/*
        timed "$bench_download" "$url" "$work/out" >>"$work/kvt.txt"
        [ "$(sha256sum "$work/out/$name" | cut -d' ' -f1)" = "$want" ] || { echo "KVT's file differs!" >&2; exit 1; }
        rm -rf "$work/out"/*
        timed curl -sS --fail -o "$work/out/$name" "$url" >>"$work/curl.txt"
        [ "$(sha256sum "$work/out/$name" | cut -d' ' -f1)" = "$want" ] || { echo "curl's file differs!" >&2; exit 1; }
    done
    rm -rf "$work/out"/* "$work/www/$name"
    local kw kc km cw cc cm
    kw=$(cut -d' ' -f1 "$work/kvt.txt" | median); kc=$(cut -d' ' -f2 "$work/kvt.txt" | median); km=$(cut -d' ' -f3 "$work/kvt.txt" | median)
    cw=$(cut -d' ' -f1 "$work/curl.txt" | median); cc=$(cut -d' ' -f2 "$work/curl.txt" | median); cm=$(cut -d' ' -f3 "$work/curl.txt" | median)
    echo "${size_mib} MiB file, median of $runs runs (checksums verified):"
    printf "  %-5s wall %7.3f s  cpu %7.3f s  peak memory %7.1f MiB\n" KVT "$kw" "$kc" "$(echo "$km / 1024" | bc -l)"
    printf "  %-5s wall %7.3f s  cpu %7.3f s  peak memory %7.1f MiB\n" curl "$cw" "$cc" "$(echo "$cm / 1024" | bc -l)"
    printf "  ratio KVT/curl: wall %.3f  cpu %.3f  memory %.2f\n" \
        "$(echo "$kw / $cw" | bc -l)" "$(echo "$kc / $cc" | bc -l)" "$(echo "$km / $cm" | bc -l)"
    echo "  all runs (wall cpu KiB): KVT [$(tr '\n' ';' <"$work/kvt.txt")] curl [$(tr '\n' ';' <"$work/curl.txt")]"
}

cap() {
    local name="capped.bin"
    head -c $((20 * 1048576)) /dev/urandom >"$work/www/$name"
    local url="http://127.0.0.1:$port/$name"
    echo "20 MiB at a cap of 1 MiB/s (1048576 bytes/s):"
    rm -rf "$work/out"/*
    python3 "$root/bench/engine/sample_rate.py" "$work/out/$name" KVT -- "$bench_download" "$url" "$work/out" 1048576
    rm -rf "$work/out"/*
    python3 "$root/bench/engine/sample_rate.py" "$work/out/$name" curl -- curl -sS --fail --limit-rate 1M -o "$work/out/$name" "$url"
    rm -rf "$work/out"/* "$work/www/$name"
}

cap3() {
    local name="capped3.bin"
    head -c $((8 * 1048576)) /dev/urandom >"$work/www/$name"
    local url="http://127.0.0.1:$port/$name"
    echo "8 MiB three times at once, at a cap of 1 MiB/s (total of the three files):"
    rm -rf "$work/out"/*
    python3 "$root/bench/engine/sample_rate.py" "$work/out" KVT -- "$bench_download" "$url" "$work/out" 1048576 3
    rm -rf "$work/out"/*
    # Three curl processes, each capped on its own (curl has no cap across transfers).
    python3 "$root/bench/engine/sample_rate.py" "$work/out" curl -- sh -c \
        'for i in 1 2 3; do curl -sS --fail --limit-rate 1M -o "$1/$i" "$2" & done; wait' \
        sh "$work/out" "$url"
    rm -rf "$work/out"/* "$work/www/$name"
}

many() {
    local name="many.bin"
    head -c $((4 * 1048576)) /dev/urandom >"$work/www/$name"
    local want
    want=$(sha256sum "$work/www/$name" | cut -d' ' -f1)
    local url="http://127.0.0.1:$port/$name"
    for copies in 1 100; do
        rm -rf "$work/out"/*
        echo "$copies at once from one server (cap $((copies * 400)) KiB/s in total):"
        "$bench_download" "$url" "$work/out" $((copies * 409600)) "$copies" 2>&1 >/dev/null | sed 's/^/  /'
        local bad
        bad=$(cd "$work/out" && sha256sum -- * | awk -v w="$want" '$1 != w' | wc -l)
        echo "  files: $(ls "$work/out" | wc -l), differing from the server's: $bad"
    done
    rm -rf "$work/out"/* "$work/www/$name"
}

case $mode in
throughput) throughput 1024; throughput 256 ;;
cap) cap ;;
cap3) cap3 ;;
many) many ;;
all) throughput 1024; throughput 256; cap; cap3; many ;;
*) echo "usage: $0 [throughput|cap|cap3|many|all]" >&2; exit 2 ;;
esac
