#!/usr/bin/env bash
# Builds KVT and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target kvt
exec "$root/build/src/host/kvt" "$@"
