#!/usr/bin/env bash
# Measures the browser bridge under load and compares it with nginx answering a small JSON reply
# on the same machine in the same run. Everything listens on 127.0.0.1 only and is stopped on exit.
#
#   bench/bridge/run.sh                 build (Release) and run
#   DURATION=10s CONNECTIONS=32 bench/bridge/run.sh
#   KVT_BENCH_BUILD_DIR=/some/dir       build directory (default: <repo>/build-bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
duration=${DURATION:-5s}
connections=${CONNECTIONS:-16}
threads=${THREADS:-1}

# --- tools -------------------------------------------------------------------------------------
. "$root/bench/common.sh"
install_missing wrk=wrk nginx=nginx-light
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# --- build ---------------------------------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVT_BUILD_BENCH=ON \
    -DKVT_BUILD_TESTS=OFF -DKVT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target bench_bridge -- -j2 >/dev/null

# --- peers ---------------------------------------------------------------------------------------
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/bench_bridge" 0 >"$work/bridge.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    grep -q '^port ' "$work/bridge.out" && break
    sleep 0.1
done
bridge_port=$(awk '/^port /{print $2}' "$work/bridge.out")
[ -n "$bridge_port" ] || { cat "$work/bridge.out"; exit 1; }

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<EOF
# One worker, like the bridge's single event loop.
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        location / {
            default_type "application/json; charset=utf-8";
            add_header Access-Control-Allow-Origin "*";
            return 200 '{"app":"kvt","version":"1.0.0","status":"ready"}';
        }
    }
}
EOF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)
wait_for_port "$nginx_port"

# --- load ----------------------------------------------------------------------------------------
# Latency as wrk prints it ("812.00us", "1.20ms", "2.00s") in milliseconds.
to_ms() {
    awk -v v="$1" 'BEGIN {
        n = v + 0
        if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000
        printf "%.3f", n }'
}
declare -A rps p99
measure() { # name url [lua script]
    local name=$1 url=$2 script=${3:-} out
    local args=(-t"$threads" -c"$connections" -d"$duration" --latency)
    [ -n "$script" ] && args+=(-s "$script")
    wrk "${args[@]}" -d1s "$url" >/dev/null # warm-up
    out=$(wrk "${args[@]}" "$url")
    if grep -q "Non-2xx" <<<"$out"; then
        echo "$name: unexpected replies" >&2
        echo "$out" >&2
        exit 1
    fi
    rps[$name]=$(awk '/^Requests\/sec:/{print $2}' <<<"$out")
    p99[$name]=$(to_ms "$(awk '$1=="99%"{print $2}' <<<"$out")")
}

lua="$root/bench/bridge/post_add.lua"
measure "bridge GET /ping" "http://127.0.0.1:$bridge_port/ping"
measure "nginx GET /ping" "http://127.0.0.1:$nginx_port/ping"
measure "bridge POST /add" "http://127.0.0.1:$bridge_port/add" "$lua"
measure "nginx POST /add" "http://127.0.0.1:$nginx_port/add" "$lua"

echo
echo "wrk: $threads thread(s), $connections connections, $duration per case, keep-alive; $(nproc) cores"
printf '%-18s %14s %12s\n' "case" "requests/s" "p99 (ms)"
for name in "bridge GET /ping" "nginx GET /ping" "bridge POST /add" "nginx POST /add"; do
    printf '%-18s %14s %12s\n' "$name" "${rps[$name]}" "${p99[$name]}"
done
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
for route in "GET /ping" "POST /add"; do
    echo "bridge/nginx $route: throughput x$(ratio "${rps[bridge $route]}" "${rps[nginx $route]}")," \
        "p99 x$(ratio "${p99[bridge $route]}" "${p99[nginx $route]}")"
done
