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
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KVT_BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
items=${ITEMS:-10000}

. "$root/bench/common.sh"
install_missing Xvfb=xvfb python3=python3

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVT_BUILD_BENCH=ON \
    -DKVT_BUILD_TESTS=OFF -DKVT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target bench_list -- -j2 >/dev/null
bench="$build/bench/bench_list"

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
for run in $(seq 1 "$runs"); do
    echo "== run $run: empty start"
    "$bench" --items 0 --phases startup,add
    echo "== run $run: $items downloads"
    "$bench" --items "$items" --base "http://127.0.0.1:$port" --running 20 \
        --phases startup,change,add,scroll
    # The bulk operations start thousands of runs at once: a cap of their own, in case.
    timeout "${BULK_CAP:-600}" "$bench" --items "$items" --phases bulk || echo "(bulk capped)"
done
