# Shared by the benchmark scripts: installing their tools and finding loopback ports.
# Source it; it defines functions only.

# install_missing <command>=<package> ...: installs the packages whose command is missing.
install_missing() {
    local missing=() pair
    for pair in "$@"; do
        command -v "${pair%%=*}" >/dev/null || [ -x "/usr/sbin/${pair%%=*}" ] || missing+=("${pair#*=}")
    done
    ((${#missing[@]})) || return 0
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
    local port
    for _ in $(seq 1 100); do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" || { echo "$port"; return 0; }
    done
    echo "no free port found" >&2
    return 1
}

wait_for_port() {
    for _ in $(seq 1 100); do
        port_in_use "$1" && return 0
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    return 1
}

# The CMake options of a benchmark build: Release, the benchmarks on, the tests off, and ccache
# where there is one.
bench_cmake_options() {
    local options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DKVT_BUILD_BENCH=ON -DKVT_BUILD_TESTS=OFF
        -DKVT_SANITIZE=OFF)
    command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    printf '%s\n' "${options[@]}"
}

# bench_build <source> <build folder> <target>...: configures and builds the targets, quietly
# unless the build fails.
bench_build() {
    local source=$1 build=$2 log
    shift 2
    local options
    mapfile -t options < <(bench_cmake_options)
    log=$(mktemp)
    if ! cmake -S "$source" -B "$build" "${options[@]}" >"$log" 2>&1 ||
        ! cmake --build "$build" --target "$@" -- -j"${BUILD_JOBS:-2}" >>"$log" 2>&1; then
        tail -40 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# base_build <root> <target>...: with BASE=<commit> set, builds that commit's targets in a tree of
# its own (build-bench-base/<commit>/{src,build}), so that a benchmark runs the earlier commit
# beside the current one in the same invocation. Sets BASE_BUILD to the build folder and
# BASE_NAME to the commit's short name; both stay empty without BASE.
base_build() {
    local root=$1 commit tree
    shift
    BASE_BUILD=""
    BASE_NAME=""
    [ -n "${BASE:-}" ] || return 0
    commit=$(git -C "$root" rev-parse --verify --quiet "${BASE}^{commit}") ||
        { echo "BASE=$BASE names no commit" >&2; return 1; }
    tree="$root/build-bench-base/${commit:0:12}"
    if [ ! -f "$tree/src/CMakeLists.txt" ]; then
        rm -rf "$tree/src"
        mkdir -p "$tree/src"
        git -C "$root" archive "$commit" | tar -x -C "$tree/src"
    fi
    echo "Building the earlier commit ${commit:0:12} beside this tree ($tree)" >&2
    bench_build "$tree/src" "$tree/build" "$@"
    BASE_BUILD="$tree/build"
    BASE_NAME=${commit:0:12}
}
