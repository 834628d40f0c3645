#!/usr/bin/env bash
# The real kvt window under Xvfb while downloads run: frames drawn and CPU time over a measured
# stretch, beside curl's CPU for the same downloads in the same run.
#
#   bench/window/run.sh            (RUNS=3 runs of each case, DURATION=15 seconds measured)
#
# Each case starts kvt in a sandbox of its own (HOME, XDG folders, preference file, Downloads;
# no session bus) on a fresh Xvfb display, with QSG_RENDER_TIMING=1 so that the scene graph
# logs each frame it renders. Measured per run:
#   idle:       the window with an empty list, nothing running;
#   1 running:  one download at 1 MiB/s (nginx's limit_rate on loopback, one connection);
#   1 capped:   one download from an unlimited server under KVT's own 1 MiB/s cap (curl beside
#               it with --limit-rate 1M);
#   20 running: twenty at once, 256 KiB/s each.
# Frames are the render loop's lines during the stretch, CPU is the process's user + system
# time from /proc/<pid>/stat over the same stretch. The same downloads by curl (one process;
# --parallel for twenty) run during the same stretch, and their CPU is shown beside KVT's.
# BASE=<commit> builds that commit's kvt in build-bench-base/ and measures it in the same runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
duration=${DURATION:-15}

. "$root/bench/common.sh"
install_missing Xvfb=xvfb nginx=nginx-light curl=curl python3=python3 bc=bc
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# KVT_BIN=<kvt> measures that binary instead of building one (frames are comparable across
# build types; CPU time is only for a Release build).
if [ -n "${KVT_BIN:-}" ]; then
    programs=("this:$KVT_BIN")
else
    bench_build "$root" "$build" kvt
    programs=("this:$build/src/host/kvt")
fi
base_build "$root" kvt
[ -z "$BASE_BUILD" ] || programs+=("base:$BASE_BUILD/src/host/kvt")

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

port=$(free_port)
mkdir -p "$work/www/rate" "$work/nginx/logs"
chmod 755 "$work" "$work/www" "$work/www/rate"
head -c $((64 * 1048576)) /dev/urandom >"$work/www/rate/one.bin"
ln -sf one.bin "$work/www/rate/free.bin"
for i in $(seq -w 1 20); do
    ln -sf one.bin "$work/www/rate/many-$i.bin"
done
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /rate/one { limit_rate 1m; }
        location /rate/free { }
        location /rate/many { limit_rate 256k; }
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
wait_for_port "$port"

display=:$((200 + RANDOM % 200))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done

ticks=$(getconf CLK_TCK)
# cpu_ticks <pid>: user + system time so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The render loop logs one "frame rendered" line a frame (threaded: "syncAndRender: frame
# rendered in ..."; basic: "Frame rendered with 'basic' renderloop in ...").
frames() { grep -ci 'renderloop.*frame rendered' "$1" || true; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

bridge_answers() {
    curl -sS -m 5 "http://127.0.0.1:$1/ping" 2>/dev/null | grep -q '"app":"kvt"'
}

# one_case <program> <label> <case>: starts kvt, adds the case's links (0, 1, cap or 20),
# measures; appends "frames cpu_seconds curl_cpu_seconds" to $work/<label>.txt.
one_case() {
    local program=$1 label=$2 count=$3 cap=0 limit=()
    if [ "$count" = cap ]; then
        count=1 cap=1048576 limit=(--limit-rate 1M)
    fi
    local sandbox="$work/sandbox" bridge
    rm -rf "$sandbox"
    mkdir -p "$sandbox"/{home/Downloads,config/KVT,data,cache,tmp,run,curl}
    chmod 700 "$sandbox/run"
    bridge=$(free_port)
    printf '[General]\nextension_port=%s\ndownload_directory=%s\ndownload_connections=1\nmax_active_downloads=20\ndownload_limit_bps=%s\n' \
        "$bridge" "$sandbox/home/Downloads" "$cap" >"$sandbox/config/KVT/KVT.ini"
    env -i PATH=/usr/bin:/bin HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" \
        XDG_DATA_HOME="$sandbox/data" XDG_CACHE_HOME="$sandbox/cache" TMPDIR="$sandbox/tmp" \
        XDG_RUNTIME_DIR="$sandbox/run" XDG_DOWNLOAD_DIR="$sandbox/home/Downloads" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-session-bus" DISPLAY="$display" \
        QT_QPA_PLATFORM=xcb QSG_RENDER_TIMING=1 "$program" >"$sandbox/out.log" 2>"$sandbox/err.log" &
    local kvt=$!
    pids+=("$kvt")
    local deadline=$((SECONDS + 120))
    until bridge_answers "$bridge"; do
        kill -0 "$kvt" 2>/dev/null || { echo "kvt ended: $(tail -5 "$sandbox/err.log")" >&2; exit 1; }
        ((SECONDS < deadline)) || { echo "kvt did not start" >&2; exit 1; }
        sleep 0.2
    done
    local urls=() i
    if [ "$cap" -gt 0 ]; then
        urls=("http://127.0.0.1:$port/rate/free.bin")
    elif [ "$count" -eq 1 ]; then
        urls=("http://127.0.0.1:$port/rate/one.bin")
    elif [ "$count" -gt 1 ]; then
        for i in $(seq -w 1 "$count"); do urls+=("http://127.0.0.1:$port/rate/many-$i.bin"); done
    fi
    for i in "${urls[@]}"; do
        curl -sS -m 10 -H 'Content-Type: application/json' -d "{\"url\":\"$i\"}" \
            "http://127.0.0.1:$bridge/add" >/dev/null
    done
    local curl_pid=""
    if ((${#urls[@]})); then
        # Every download has its first bytes before the stretch starts.
        deadline=$((SECONDS + 60))
        until [ "$(find "$sandbox/home/Downloads" -type f -size +0 | wc -l)" -ge "$count" ]; do
            ((SECONDS < deadline)) || { echo "the downloads did not start" >&2; exit 1; }
            sleep 0.2
        done
        # curl fetches the same links at the same rates meanwhile.
        local config="$sandbox/curl.config"
        : >"$config"
        for i in "${urls[@]}"; do
            printf 'url = "%s"\noutput = "%s/curl/%s"\n' "$i" "$sandbox" "${i##*/}" >>"$config"
        done
        if [ "$count" -eq 1 ]; then
            curl -sS "${limit[@]}" --config "$config" &
        else
            curl -sS --no-progress-meter --parallel --parallel-max 20 --config "$config" &
        fi
        curl_pid=$!
        pids+=("$curl_pid")
    fi
    sleep 2 # the window settles (the first rows appear, the scroll bar fades)
    local f0 c0 k0=0 f1 c1 k1=0
    f0=$(frames "$sandbox/err.log")
    c0=$(cpu_ticks "$kvt")
    [ -z "$curl_pid" ] || k0=$(cpu_ticks "$curl_pid")
    sleep "$duration"
    f1=$(frames "$sandbox/err.log")
    c1=$(cpu_ticks "$kvt")
    [ -z "$curl_pid" ] || k1=$(cpu_ticks "$curl_pid")
    kill "$kvt"
    wait "$kvt" 2>/dev/null || true
    if [ -n "$curl_pid" ]; then
        kill "$curl_pid" 2>/dev/null || true
        wait "$curl_pid" 2>/dev/null || true
    fi
    printf '%d %.2f %.2f\n' "$((f1 - f0))" "$(echo "($c1 - $c0) / $ticks" | bc -l)" \
        "$(echo "($k1 - $k0) / $ticks" | bc -l)" >>"$work/$label.txt"
}

echo "kvt's window under Xvfb ($display), ${duration} s measured per run, median of $runs runs:"
for entry in "${programs[@]}"; do
    name=${entry%%:*}
    for count in 0 1 cap 20; do : >"$work/$name-$count.txt"; done
done
for _ in $(seq 1 "$runs"); do
    for count in 0 1 cap 20; do
        for entry in "${programs[@]}"; do
            one_case "${entry#*:}" "${entry%%:*}-$count" "$count"
        done
    done
done
for count in 0 1 cap 20; do
    case $count in
    0) what="idle, empty list" ;;
    1) what="1 download at 1 MiB/s (the server's limit)" ;;
    cap) what="1 download under KVT's own 1 MiB/s cap" ;;
    *) what="$count downloads at 256 KiB/s each" ;;
    esac
    echo "$what:"
    for entry in "${programs[@]}"; do
        name=${entry%%:*}
        f=$(cut -d' ' -f1 "$work/$name-$count.txt" | median)
        c=$(cut -d' ' -f2 "$work/$name-$count.txt" | median)
        k=$(cut -d' ' -f3 "$work/$name-$count.txt" | median)
        label="KVT"
        [ "$name" = this ] || label="KVT base ($BASE_NAME)"
        printf "  %-22s %6.1f frames/s  cpu %6.2f s (%5.1f %% of a core)" "$label" \
            "$(echo "$f / $duration" | bc -l)" "$c" "$(echo "100 * $c / $duration" | bc -l)"
        [ "$count" = 0 ] || printf "   curl beside it: cpu %.2f s" "$k"
        printf "   runs [%s]\n" "$(tr '\n' ';' <"$work/$name-$count.txt")"
    done
done
