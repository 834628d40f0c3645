#!/usr/bin/env bash
# The downloads list at scale, under Xvfb, beside an empty start in the same run.
#
#   bench/list/run.sh            (RUNS=3 runs of each, ITEMS=10000 downloads in the saved list)
#
# Each run writes a saved list of ITEMS downloads (mixed states) into a temporary preference
# file and starts the real stores, manager and DownloadsTable in a window. Printed per run:
# start-up to a shown, scrollable list and the same for an empty list; memory; one state change
# (call, next frame, on disk); one added link until the list file is replaced on disk, with the
# long list and with an empty one; pauseAll / startAll / "delete finished" over the list; and the
# frame intervals (between frameSwapped) while the table and the cards scroll from top to
# bottom with 20 downloads running from a loopback server (slow_server.py).
#
# Memory depends on the graphics stack more than on the list: under Xvfb with Mesa installed, Qt
# Quick renders through llvmpipe, which maps LLVM whole (about 60 MiB, printed on its own line).
# QT_QUICK_BACKEND=software gives the figure of a machine without a GL driver.
#
# PHASES=startup,add runs only those phases of the long list (default: all, with the bulk
# operations). BASE=<commit> builds that commit's bench_list in build-bench-base/ and runs it
# right after this tree's in every run, on the same input, its lines marked "base".
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
items=${ITEMS:-10000}

. "$root/bench/common.sh"
install_missing Xvfb=xvfb python3=python3

phases=${PHASES:-startup,change,add,scroll,bulk}

bench_build "$root" "$build" bench_list
bench="$build/bench/bench_list"
base_build "$root" bench_list
benches=("$bench")
[ -z "$BASE_BUILD" ] || benches+=("$BASE_BUILD/bench/bench_list")

port=$(free_port)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 &
xvfb_pid=$!
python3 "$root/bench/list/slow_server.py" "$port" &
server_pid=$!
cleanup() {
    kill "$server_pid" "$xvfb_pid" 2>/dev/null || true
    wait "$server_pid" "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
wait_for_port "$port"
sleep 1

export DISPLAY=$display
long_phases=$(echo "$phases" | tr ',' '\n' | grep -v '^bulk$' | paste -sd, -)
for run in $(seq 1 "$runs"); do
    for program in "${benches[@]}"; do
        label=""
        [ "$program" = "$bench" ] || label=" (base $BASE_NAME)"
        echo "== run $run$label: empty start"
        "$program" --items 0 --phases startup,add
        if [ -n "$long_phases" ]; then
            echo "== run $run$label: $items downloads"
            "$program" --items "$items" --base "http://127.0.0.1:$port" --running 20 \
                --phases "$long_phases"
        fi
        if [[ ",$phases," == *,bulk,* ]]; then
            # The bulk operations start thousands of runs at once: a cap of their own, in case.
            timeout "${BULK_CAP:-600}" "$program" --items "$items" --phases bulk ||
                echo "(bulk capped)"
        fi
    done
done
