#!/usr/bin/env bash
# Engine benchmarks against nginx on 127.0.0.1, with curl as the reference client in the same run.
#
#   bench/engine/run.sh [throughput|cap|cap3|many|segments|segments-kill|all]  (default: all)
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
# segments:   several connections per download. nginx gives each connection 1 MiB/s
#             (limit_rate 1m): a 24 MiB and a 256 MiB file fetched by KVT with 8 connections,
#             by aria2c -x8 -s8 -k1M (aria2's default --min-split-size of 20M would not split a
#             file under 40 MiB; plain -x8 -s8 is shown once for the 24 MiB file) and by curl
#             over one connection (SEG_RUNS=5 runs each, the median shown; SEG_SIZES="24 256"
#             chooses the files; SEG_CURL_RUNS runs curl fewer times: at a fixed 1 MiB/s its
#             time hardly varies, and five runs of 256 MiB take over 20 minutes); then a 1 GiB file without a rate limit, by KVT with 1 and with
#             8 connections, curl and aria2c (KVT_BASELINE_BENCH=<another bench_download>, e.g.
#             one built from an earlier commit, runs beside them with 1 connection); then KVT
#             with 8 connections under its own 1 MiB/s cap (one budget for all connections).
#             SEG_UNTHROTTLED=0 leaves out the last two. Before those, the HTTPS leg: a 24 MiB
#             file (SEG_TLS_SIZES) from the same per-connection-limited mirror over TLS, nginx
#             offering HTTP/2, a certificate authority made for the run and trusted by this
#             run's clients only: KVT with 8 connections beside aria2c -x8 -s8 -k1M, and how many
#             connections carried each one's ranges (SEG_TLS=0 leaves it out).
# BASE=<commit> builds that commit's bench_download in build-bench-base/ and runs it beside this
# one (throughput; the unthrottled 1 GiB leg of segments).
# segments-kill: a 64 MiB file over 8 connections at 1 MiB/s each, killed with SIGKILL at a
#             random moment and then resumed from what the killed run saved (KILL_ROUNDS=10):
#             the bytes nginx sent beyond the file's size, i.e. what the kill made fetch again.
set -euo pipefail

mode=${1:-all}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}

. "$root/bench/common.sh"
install_missing nginx=nginx-light curl=curl /usr/bin/time=time python3=python3 bc=bc aria2c=aria2 \
    openssl=openssl
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

bench_build "$root" "$build" bench_download
bench_download="$build/bench/bench_download"
# BASE=<commit>: that commit's bench_download runs beside this one (throughput, and the 1 GiB
# leg of segments).
base_build "$root" bench_download
base_download=${BASE_BUILD:+$BASE_BUILD/bench/bench_download}
[ -z "$base_download" ] || export KVT_BASELINE_BENCH=${KVT_BASELINE_BENCH:-$base_download}

work=$(mktemp -d)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(free_port)
tls_port=$(free_port)

mkdir -p "$work/www/slow" "$work/nginx/logs" "$work/out" "$work/tls"
# A certificate authority made for this run alone, and the server's certificate for 127.0.0.1
# signed by it. Only the clients of this run are told to trust it (bench_download --ca, curl
# --cacert, aria2c --ca-certificate); the system's store is left alone.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=KVT bench CA" \
    -keyout "$work/tls/ca.key" -out "$work/tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/tls/server.key" -out "$work/tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$work/tls/ext.cnf"
openssl x509 -req -in "$work/tls/server.csr" -CA "$work/tls/ca.pem" -CAkey "$work/tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/tls/ext.cnf" -out "$work/tls/server.pem" 2>/dev/null
chmod 644 "$work/tls/server.key"
chmod 755 "$work" "$work/www" "$work/www/slow" # nginx workers read as an unprivileged user
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    log_format sent '\$body_bytes_sent';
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
        # A mirror that gives each connection a fixed rate.
        location /slow/ {
            limit_rate 1m;
            access_log $work/nginx/logs/slow.log sent;
        }
    }
    # The same mirror over TLS, with HTTP/2 offered to every client that asks for it. Each
    # response is logged with its connection's number and protocol, to tell how many
    # connections carried a download's ranges.
    log_format tls '\$body_bytes_sent \$connection \$server_protocol';
    server {
        listen 127.0.0.1:$tls_port ssl http2;
        ssl_certificate $work/tls/server.pem;
        ssl_certificate_key $work/tls/server.key;
        root $work/www;
        location /slow/ {
            limit_rate 1m;
            access_log $work/nginx/logs/tls.log tls;
        }
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
wait_for_port "$port"
wait_for_port "$tls_port"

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
    : >"$work/base.txt"
    for _ in $(seq 1 "$runs"); do
        rm -rf "$work/out"/*
        timed "$bench_download" "$url" "$work/out" >>"$work/kvt.txt"
        [ "$(sha256sum "$work/out/$name" | cut -d' ' -f1)" = "$want" ] || { echo "KVT's file differs!" >&2; exit 1; }
        if [ -n "$base_download" ]; then
            rm -rf "$work/out"/*
            timed "$base_download" "$url" "$work/out" >>"$work/base.txt"
            [ "$(sha256sum "$work/out/$name" | cut -d' ' -f1)" = "$want" ] || { echo "the earlier KVT's file differs!" >&2; exit 1; }
        fi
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
    if [ -n "$base_download" ]; then
        local bw bcpu bm
        bw=$(cut -d' ' -f1 "$work/base.txt" | median); bcpu=$(cut -d' ' -f2 "$work/base.txt" | median); bm=$(cut -d' ' -f3 "$work/base.txt" | median)
        printf "  %-5s wall %7.3f s  cpu %7.3f s  peak memory %7.1f MiB  (%s)\n" base "$bw" "$bcpu" "$(echo "$bm / 1024" | bc -l)" "$BASE_NAME"
        printf "  ratio base/curl: wall %.3f  cpu %.3f;  KVT/base: wall %.3f  cpu %.3f\n" \
            "$(echo "$bw / $cw" | bc -l)" "$(echo "$bcpu / $cc" | bc -l)" "$(echo "$kw / $bw" | bc -l)" "$(echo "$kc / $bcpu" | bc -l)"
        echo "  base runs (wall cpu KiB): [$(tr '\n' ';' <"$work/base.txt")]"
    fi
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

# One client's runs of one file: "label" and a command with {out} for the output folder; prints
# the median wall time and checks every file it wrote.
fetch_runs() {
    local label=$1 name=$2 want=$3 count=$4
    shift 4
    : >"$work/$label.txt"
    for _ in $(seq 1 "$count"); do
        rm -rf "$work/out"/*
        timed "${@//\{out\}/$work/out}" >>"$work/$label.txt"
        [ "$(sha256sum "$work/out/$name" | cut -d' ' -f1)" = "$want" ] || { echo "$label's file differs!" >&2; exit 1; }
    done
    cut -d' ' -f1 "$work/$label.txt" | median
}

segments() {
    local seg_runs=${SEG_RUNS:-5} size_mib name want url kvt8 aria curl1 kvt1
    local curl_runs=${SEG_CURL_RUNS:-${SEG_RUNS:-5}}
    for size_mib in ${SEG_SIZES:-24 256}; do
        name="slow-$size_mib.bin"
        head -c $((size_mib * 1048576)) /dev/urandom >"$work/www/slow/$name"
        want=$(sha256sum "$work/www/slow/$name" | cut -d' ' -f1)
        url="http://127.0.0.1:$port/slow/$name"
        echo "$size_mib MiB at 1 MiB/s per connection, median of $seg_runs runs, curl $curl_runs (checksums verified):"
        : >"$work/nginx/logs/slow.log"
        kvt8=$(fetch_runs kvt8 "$name" "$want" "$seg_runs" "$bench_download" --connections 8 "$url" "{out}")
        sleep 1 # nginx logs a response once its connection is gone
        local beyond
        beyond=$(awk -v runs="$seg_runs" -v size=$((size_mib * 1048576)) '{s += $1} END {printf "%.2f", (s / runs - size) / 1048576}' "$work/nginx/logs/slow.log")
        : >"$work/nginx/logs/slow.log"
        aria=$(fetch_runs aria "$name" "$want" "$seg_runs" aria2c -x8 -s8 -k1M -q --allow-overwrite=true --auto-file-renaming=false -d "{out}" "$url")
        sleep 1
        local ariaBeyond
        ariaBeyond=$(awk -v runs="$seg_runs" -v size=$((size_mib * 1048576)) '{s += $1} END {printf "%.2f", (s / runs - size) / 1048576}' "$work/nginx/logs/slow.log")
        curl1=$(fetch_runs curl1 "$name" "$want" "$curl_runs" curl -sS --fail -o "{out}/$name" "$url")
        printf "  %-22s wall %8.3f s   [%s]\n" "KVT, 8 connections" "$kvt8" "$(cut -d' ' -f1 "$work/kvt8.txt" | tr '\n' ' ')"
        printf "  %-22s wall %8.3f s   [%s]\n" "aria2c -x8 -s8 -k1M" "$aria" "$(cut -d' ' -f1 "$work/aria.txt" | tr '\n' ' ')"
        printf "  %-22s wall %8.3f s   [%s]\n" "curl, one connection" "$curl1" "$(cut -d' ' -f1 "$work/curl1.txt" | tr '\n' ' ')"
        if [ "$size_mib" -le 64 ]; then
            local plain
            plain=$(fetch_runs plain "$name" "$want" 1 aria2c -x8 -s8 -q --allow-overwrite=true --auto-file-renaming=false -d "{out}" "$url")
            printf "  %-22s wall %8.3f s   (one run)\n" "aria2c -x8 -s8" "$plain"
            kvt1=$(fetch_runs kvt1 "$name" "$want" "$seg_runs" "$bench_download" --connections 1 "$url" "{out}")
            printf "  %-22s wall %8.3f s   [%s]\n" "KVT, 1 connection" "$kvt1" "$(cut -d' ' -f1 "$work/kvt1.txt" | tr '\n' ' ')"
            printf "  KVT 8 connections vs KVT 1: %.2fx faster\n" "$(echo "$kvt1 / $kvt8" | bc -l)"
        fi
        printf "  bytes sent beyond the file per run (ranges cut off): KVT %s MiB, aria2c %s MiB\n" "$beyond" "$ariaBeyond"
        printf "  KVT / aria2c -k1M: %.3f    8 connections vs one (curl): %.2fx faster\n" \
            "$(echo "$kvt8 / $aria" | bc -l)" "$(echo "$curl1 / $kvt8" | bc -l)"
        rm -f "$work/www/slow/$name"
    done
    [ "${SEG_TLS:-1}" = 1 ] && segments_tls
    [ "${SEG_UNTHROTTLED:-1}" = 1 ] || return 0

    name="big-1024.bin"
    head -c $((1024 * 1048576)) /dev/urandom >"$work/www/$name"
    want=$(sha256sum "$work/www/$name" | cut -d' ' -f1)
    url="http://127.0.0.1:$port/$name"
    echo "1024 MiB without a rate limit, median of $runs runs (checksums verified):"
    local k1 k8 c a
    k1=$(fetch_runs big1 "$name" "$want" "$runs" "$bench_download" --connections 1 "$url" "{out}")
    k8=$(fetch_runs big8 "$name" "$want" "$runs" "$bench_download" --connections 8 "$url" "{out}")
    c=$(fetch_runs bigc "$name" "$want" "$runs" curl -sS --fail -o "{out}/$name" "$url")
    a=$(fetch_runs biga "$name" "$want" "$runs" aria2c -x8 -s8 -k1M -q --allow-overwrite=true --auto-file-renaming=false -d "{out}" "$url")
    local entries=("KVT, 1 connection:big1" "KVT, 8 connections:big8" "curl:bigc" "aria2c -x8 -s8 -k1M:biga")
    if [ -n "${KVT_BASELINE_BENCH:-}" ]; then
        local b
        b=$(fetch_runs bigb "$name" "$want" "$runs" "$KVT_BASELINE_BENCH" "$url" "{out}")
        entries+=("baseline KVT, 1:bigb")
    fi
    for entry in "${entries[@]}"; do
        printf "  %-22s wall %7.3f s  cpu %7.3f s  peak memory %7.1f MiB\n" "${entry%%:*}" \
            "$(cut -d' ' -f1 "$work/${entry##*:}.txt" | median)" "$(cut -d' ' -f2 "$work/${entry##*:}.txt" | median)" \
            "$(echo "$(cut -d' ' -f3 "$work/${entry##*:}.txt" | median) / 1024" | bc -l)"
    done
    printf "  KVT 8 / KVT 1: %.3f   KVT 1 / curl: %.3f\n" "$(echo "$k8 / $k1" | bc -l)" "$(echo "$k1 / $c" | bc -l)"
    [ -z "${KVT_BASELINE_BENCH:-}" ] || printf "  KVT 1 / baseline KVT 1: %.3f\n" "$(echo "$k1 / $b" | bc -l)"
    rm -f "$work/www/$name"

    name="capped8.bin"
    head -c $((20 * 1048576)) /dev/urandom >"$work/www/$name"
    echo "20 MiB over 8 connections at a cap of 1 MiB/s (bytes the file system holds, sampled):"
    rm -rf "$work/out"/*
    SAMPLE_ALLOCATED=1 python3 "$root/bench/engine/sample_rate.py" "$work/out/$name" KVT -- \
        "$bench_download" --connections 8 "http://127.0.0.1:$port/$name" "$work/out" 1048576
    rm -rf "$work/out"/* "$work/www/$name"
}

# connections_of <log>: "N responses over M connections (protocols)" from the TLS mirror's log.
connections_of() {
    awk '{n++; c[$2] = 1; p[$3]++} END {
        m = 0; for (k in c) m++
        s = ""; for (k in p) s = s (s == "" ? "" : ", ") k " x" p[k]
        printf "%d responses over %d connections (%s)", n, m, s }' "$1"
}

# The segmented path over HTTPS: the same 1 MiB/s per connection, nginx offering HTTP/2. KVT asks
# for each range over a connection of its own (HTTP/1.1); were they multiplexed onto one HTTP/2
# connection, the server's per-connection limit would hold all of them to 1 MiB/s together.
segments_tls() {
    local seg_runs=${SEG_RUNS:-5} size_mib name want url kvt8 aria ratio
    for size_mib in ${SEG_TLS_SIZES:-24}; do
        name="tls-$size_mib.bin"
        head -c $((size_mib * 1048576)) /dev/urandom >"$work/www/slow/$name"
        want=$(sha256sum "$work/www/slow/$name" | cut -d' ' -f1)
        url="https://127.0.0.1:$tls_port/slow/$name"
        echo "$size_mib MiB over HTTPS (nginx ssl http2, a CA made for the run) at 1 MiB/s per connection, median of $seg_runs runs (checksums verified):"
        : >"$work/nginx/logs/tls.log"
        kvt8=$(fetch_runs tkvt8 "$name" "$want" "$seg_runs" "$bench_download" --ca "$work/tls/ca.pem" --connections 8 "$url" "{out}")
        sleep 1 # nginx logs a response once its connection is gone
        cp "$work/nginx/logs/tls.log" "$work/tls-kvt.log"
        : >"$work/nginx/logs/tls.log"
        aria=$(fetch_runs taria "$name" "$want" "$seg_runs" aria2c -x8 -s8 -k1M -q --ca-certificate="$work/tls/ca.pem" \
            --allow-overwrite=true --auto-file-renaming=false -d "{out}" "$url")
        sleep 1
        cp "$work/nginx/logs/tls.log" "$work/tls-aria.log"
        printf "  %-22s wall %8.3f s   [%s]\n" "KVT, 8 connections" "$kvt8" "$(cut -d' ' -f1 "$work/tkvt8.txt" | tr '\n' ' ')"
        printf "  %-22s wall %8.3f s   [%s]\n" "aria2c -x8 -s8 -k1M" "$aria" "$(cut -d' ' -f1 "$work/taria.txt" | tr '\n' ' ')"
        ratio=$(echo "$kvt8 / $aria" | bc -l)
        printf "  KVT / aria2c over HTTPS: %.3f (aim: at most 1.15)\n" "$ratio"
        printf "  KVT, all runs:    %s\n" "$(connections_of "$work/tls-kvt.log")"
        printf "  aria2c, all runs: %s\n" "$(connections_of "$work/tls-aria.log")"
        rm -f "$work/www/slow/$name"
    done
}

segments_kill() {
    local rounds=${KILL_ROUNDS:-10} name="killed.bin" size=$((64 * 1048576))
    head -c "$size" /dev/urandom >"$work/www/slow/$name"
    local want url
    want=$(sha256sum "$work/www/slow/$name" | cut -d' ' -f1)
    url="http://127.0.0.1:$port/slow/$name"
    echo "64 MiB over 8 connections at 1 MiB/s each, killed (SIGKILL) at a random moment, then resumed:"
    : >"$work/again.txt"
    for round in $(seq 1 "$rounds"); do
        rm -rf "$work/out"/* "$work/prefs"
        mkdir -p "$work/prefs"
        : >"$work/nginx/logs/slow.log"
        "$bench_download" --connections 8 --prefs "$work/prefs" "$url" "$work/out" >/dev/null &
        local pid=$! delay
        delay=$(awk -v r=$RANDOM 'BEGIN {printf "%.2f", 1 + 6 * r / 32767}')
        sleep "$delay"
        kill -9 "$pid"
        wait "$pid" 2>/dev/null || true
        "$bench_download" --connections 8 --prefs "$work/prefs" --resume "$url" "$work/out" >/dev/null
        [ "$(sha256sum "$work/out/$name" | cut -d' ' -f1)" = "$want" ] || { echo "the resumed file differs!" >&2; exit 1; }
        sleep 1 # nginx logs a response once its connection is gone
        local again
        again=$(awk -v size="$size" '{s += $1} END {printf "%.2f", (s - size) / 1048576}' "$work/nginx/logs/slow.log")
        echo "$again" >>"$work/again.txt"
        printf "  round %2d: killed after %s s, byte-identical after resume, fetched again %6s MiB\n" "$round" "$delay" "$again"
    done
    printf "  fetched again: median %s MiB, most %s MiB (at 8 MiB/s in all)\n" \
        "$(median <"$work/again.txt")" "$(sort -n "$work/again.txt" | tail -1)"
    rm -rf "$work/out"/* "$work/prefs" "$work/www/slow/$name"
}

case $mode in
throughput) throughput 1024; throughput 256 ;;
cap) cap ;;
cap3) cap3 ;;
many) many ;;
segments) segments ;;
segments-kill) segments_kill ;;
all) throughput 1024; throughput 256; cap; cap3; many ;;
*) echo "usage: $0 [throughput|cap|cap3|many|segments|segments-kill|all]" >&2; exit 2 ;;
esac
