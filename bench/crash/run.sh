#!/usr/bin/env bash
# The crash-safety test with many rounds: the real kvt is killed with SIGKILL at a random moment
# while links arrive and downloads run, restarted, and its preference file and saved list are
# checked on every read (see tests/e2e/tst_crash_safety.cpp).
#
#   bench/crash/run.sh [rounds]          (default 200; KVT_CRASH_SEED=<n> repeats a run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-200}
build=${KVT_CRASH_BUILD_DIR:-$root/build-crash}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_BUILD_TESTS=ON \
    -DKVT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target kvt tst_crash_safety >/dev/null
# Run directly rather than through ctest, whose time limit suits a few rounds only.
QT_QPA_PLATFORM=offscreen KVT_CRASH_ROUNDS=$rounds QTEST_FUNCTION_TIMEOUT=$((rounds * 60000 + 300000)) \
    "$build/tests/tst_crash_safety" |
    grep -E 'QINFO|FAIL|PASS|Totals|Loc:'
