#!/usr/bin/env bash
# Many downloads through the real download manager beside curl, both against nginx on
# 127.0.0.1, in the same run.
#
#   bench/many/run.sh [sequential|parallel|memory|all]     (default: all)
#
# sequential: 200 files of 1 MiB one after another: KVT (each added when the last completes)
#             beside one curl process fetching the same 200 links (curl reuses its connection),
#             and beside a bare QNetworkAccessManager doing nothing but fetch and write them:
#             the floor of any engine on Qt's HTTP client.
# parallel:   50 files of 20 MiB added at once, beside curl --parallel --parallel-max 50.
# memory:     1,000 files of 1 MiB one after another through KVT: resident memory after the
#             first 10 and after all 1,000 completed.
# save:       one added link until the list file is replaced on disk, with an empty list and
#             with SAVE_ITEMS=10000 downloads in it (9 links a run, RUNS runs interleaved).
# RUNS=3 interleaved runs of sequential, parallel and save (medians shown).
# BASE=<commit> builds that commit in build-bench-base/ and runs it beside this tree.
set -euo pipefail

mode=${1:-all}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}

. "$root/bench/common.sh"
install_missing nginx=nginx-light curl=curl /usr/bin/time=time bc=bc
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

bench_build "$root" "$build" bench_many
bench_many="$build/bench/bench_many"
# BASE=<commit>: that commit's bench_many runs beside this one, interleaved, in every mode but
# memory.
base_build "$root" bench_many
base_many=${BASE_BUILD:+$BASE_BUILD/bench/bench_many}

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
events { worker_connections 512; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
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

# files <prefix> <count> <MiB>: that many distinct names (links to one file of that size),
# and the url list and curl config for them.
files() {
    local prefix=$1 count=$2 mib=$3
    head -c $((mib * 1048576)) /dev/urandom >"$work/www/$prefix.data"
    : >"$work/$prefix.urls"
    : >"$work/$prefix.curl"
    for i in $(seq -w 1 "$count"); do
        ln -sf "$prefix.data" "$work/www/$prefix-$i.bin"
        echo "http://127.0.0.1:$port/$prefix-$i.bin" >>"$work/$prefix.urls"
        printf 'url = "http://127.0.0.1:%s/%s-%s.bin"\noutput = "%s/out/%s-%s.bin"\n' \
            "$port" "$prefix" "$i" "$work" "$prefix" "$i" >>"$work/$prefix.curl"
    done
}

# Checks that every downloaded file equals the source, then empties the output folder.
verify() {
    local prefix=$1 count=$2 want got
    want=$(sha256sum "$work/www/$prefix.data" | cut -d' ' -f1)
    got=$(ls "$work/out" | wc -l)
    [ "$got" -eq "$count" ] || { echo "$got files instead of $count" >&2; exit 1; }
    for f in "$work/out"/*; do
        [ "$(sha256sum "$f" | cut -d' ' -f1)" = "$want" ] || { echo "$f differs" >&2; exit 1; }
    done
    rm -rf "$work/out"/*
}

# base_line <KVT's median> <curl's median> [per-item format count]: the earlier commit's median
# from base.txt beside them (nothing without BASE); times, so lower is better.
base_line() {
    [ -n "$base_many" ] || return 0
    local k=$1 c=$2 b
    b=$(median <"$work/base.txt")
    printf "  base %.3f s  (%s)" "$b" "$BASE_NAME"
    [ -z "${3:-}" ] || printf "  ($3)" "$(echo "$b * 1000 / $4" | bc -l)"
    printf "\n  base/curl time: %.2f   KVT/base time: %.2f\n" "$(echo "$b / $c" | bc -l)" "$(echo "$k / $b" | bc -l)"
    echo "  base runs (s): [$(tr '\n' ' ' <"$work/base.txt")]"
}

# seconds <command...>: wall time of one run.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/last.txt"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

sequential() {
    files small 200 1
    : >"$work/kvt.txt"
    : >"$work/curl.txt"
    : >"$work/base.txt"
    : >"$work/qt.txt"
    for _ in $(seq 1 "$runs"); do
        seconds "$bench_many" sequential "$work/small.urls" "$work/out" >>"$work/kvt.txt"
        verify small 200
        seconds "$bench_many" qt "$work/small.urls" "$work/out" >>"$work/qt.txt"
        verify small 200
        if [ -n "$base_many" ]; then
            seconds "$base_many" sequential "$work/small.urls" "$work/out" >>"$work/base.txt"
            verify small 200
        fi
        seconds curl -sS --fail --config "$work/small.curl" >>"$work/curl.txt"
        verify small 200
    done
    local k c q
    k=$(median <"$work/kvt.txt")
    c=$(median <"$work/curl.txt")
    echo "200 x 1 MiB one after another, median of $runs runs:"
    printf "  KVT  %.3f s  (%.2f ms per download)\n" "$k" "$(echo "$k * 1000 / 200" | bc -l)"
    printf "  curl %.3f s  (%.2f ms per download, one process)\n" "$c" "$(echo "$c * 1000 / 200" | bc -l)"
    printf "  ratio KVT/curl per download: %.2f\n" "$(echo "$k / $c" | bc -l)"
    q=$(median <"$work/qt.txt")
    printf "  bare Qt client %.3f s  (%.2f ms per download; ratio to curl %.2f, KVT to it %.2f)\n" \
        "$q" "$(echo "$q * 1000 / 200" | bc -l)" "$(echo "$q / $c" | bc -l)" "$(echo "$k / $q" | bc -l)"
    base_line "$k" "$c" "%.2f ms per download" 200
    echo "  all runs (s): KVT [$(tr '\n' ' ' <"$work/kvt.txt")] curl [$(tr '\n' ' ' <"$work/curl.txt")] bare Qt [$(tr '\n' ' ' <"$work/qt.txt")]"
}

parallel() {
    files large 50 20
    : >"$work/kvt.txt"
    : >"$work/curl.txt"
    : >"$work/base.txt"
    for _ in $(seq 1 "$runs"); do
        seconds "$bench_many" parallel "$work/large.urls" "$work/out" >>"$work/kvt.txt"
        verify large 50
        if [ -n "$base_many" ]; then
            seconds "$base_many" parallel "$work/large.urls" "$work/out" >>"$work/base.txt"
            verify large 50
        fi
        seconds curl -sS --no-progress-meter --fail --parallel --parallel-max 50 --config "$work/large.curl" >>"$work/curl.txt"
        verify large 50
    done
    local k c
    k=$(median <"$work/kvt.txt")
    c=$(median <"$work/curl.txt")
    echo "50 x 20 MiB at once, median of $runs runs (checksums verified):"
    printf "  KVT  %.3f s  (%.1f MiB/s)\n" "$k" "$(echo "1000 / $k" | bc -l)"
    printf "  curl %.3f s  (%.1f MiB/s, --parallel)\n" "$c" "$(echo "1000 / $c" | bc -l)"
    printf "  ratio KVT/curl aggregate rate: %.2f\n" "$(echo "$c / $k" | bc -l)"
    base_line "$k" "$c"
    echo "  all runs (s): KVT [$(tr '\n' ' ' <"$work/kvt.txt")] curl [$(tr '\n' ' ' <"$work/curl.txt")]"
    rm -f "$work/www"/large*
}

memory() {
    files many 1000 1
    echo "1,000 x 1 MiB one after another through KVT:"
    "$bench_many" sequential "$work/many.urls" "$work/out" 10 100 1000 | sed 's/^/  /'
    rm -f "$work/www"/many*
}

save() {
    local items=${SAVE_ITEMS:-10000}
    local who program
    for who in kvt base; do
        : >"$work/save-0-$who.txt"
        : >"$work/save-n-$who.txt"
    done
    for _ in $(seq 1 "$runs"); do
        for who in kvt base; do
            program=$bench_many
            if [ "$who" = base ]; then
                [ -n "$base_many" ] || continue
                program=$base_many
            fi
            "$program" save 0 | sed "s/^/$who: /" | tee -a "$work/save-0-$who.txt"
            "$program" save "$items" | sed "s/^/$who: /" | tee -a "$work/save-n-$who.txt"
        done
    done
    echo "one added link reaches the list file (median of the runs' medians; first link after start):"
    for who in kvt base; do
        [ -s "$work/save-0-$who.txt" ] || continue
        [ "$who" = kvt ] && echo "  this tree:" || echo "  base ($BASE_NAME):"
        printf "    empty list        %s ms; %s ms\n" "$(sed 's/.*median \([0-9.]*\).*/\1/' "$work/save-0-$who.txt" | median)" \
            "$(sed 's/.*first link \([0-9.]*\).*/\1/' "$work/save-0-$who.txt" | median)"
        printf "    %s downloads  %s ms; %s ms\n" "$items" "$(sed 's/.*median \([0-9.]*\).*/\1/' "$work/save-n-$who.txt" | median)" \
            "$(sed 's/.*first link \([0-9.]*\).*/\1/' "$work/save-n-$who.txt" | median)"
    done
}

case $mode in
sequential) sequential ;;
parallel) parallel ;;
memory) memory ;;
save) save ;;
all) sequential; parallel; memory; save ;;
*) echo "usage: $0 [sequential|parallel|memory|save|all]" >&2; exit 2 ;;
esac
