# Shell helpers for the install and package checks: run an installed kvt in a sandbox of its own
# (HOME, XDG folders, Downloads and temporary folder, offscreen, no session bus) and wait for it.
# Source this file; the callers define fail().

# A TCP port on 127.0.0.1 that nobody listens on right now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# make_sandbox <folder> <bridge port>: the folders, and preferences that put the bridge on the
# port and the downloads into the sandbox.
make_sandbox() {
    local sandbox=$1 port=$2
    mkdir -p "$sandbox"/{home/Downloads,config/KVT,data,cache,tmp,run}
    chmod 700 "$sandbox/run"
    printf '[General]\nextension_port=%s\ndownload_directory=%s\n' "$port" \
        "$sandbox/home/Downloads" >"$sandbox/config/KVT/KVT.ini"
}

# sandbox_env <folder>: sets SANDBOX_ENV to an env command that runs a program in the sandbox's
# environment and nothing of the caller's (no display, no session bus, no LD_LIBRARY_PATH). Run
# programs as "${SANDBOX_ENV[@]}" [NAME=value...] program..., so that $! of one started in the
# background is the program itself.
sandbox_env() {
    local sandbox=$1
    SANDBOX_ENV=(env -i PATH=/usr/bin:/bin HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config"
        XDG_DATA_HOME="$sandbox/data" XDG_CACHE_HOME="$sandbox/cache" TMPDIR="$sandbox/tmp"
        XDG_RUNTIME_DIR="$sandbox/run" XDG_DOWNLOAD_DIR="$sandbox/home/Downloads"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-session-bus" QT_QPA_PLATFORM=offscreen
        ASAN_OPTIONS=detect_leaks=0)
}

# Whether the bridge on 127.0.0.1:<port> answers /ping as KVT.
bridge_answers() {
    local port=$1 reply
    { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
    printf 'GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
    reply=$(timeout 60 cat <&3 || true)
    exec 3<&- 3>&-
    [[ $reply == "HTTP/1.1 200"* && $reply == *'"app":"kvt"'* ]]
}

# wait_until_started <pid> <port> <stderr file>: KVT has started once its bridge answers, which
# it does only after its first screen is loaded. Fails when the process ends first; the bound is
# generous, for sanitizer builds on a busy machine.
wait_until_started() {
    local pid=$1 port=$2 errors=$3
    local deadline=$((SECONDS + 240))
    until bridge_answers "$port"; do
        kill -0 "$pid" 2>/dev/null || fail "kvt ended during its start: $(cat "$errors")"
        ((SECONDS < deadline)) || fail "kvt did not start within 240 s: $(cat "$errors")"
        sleep 0.2
    done
}

# stop_kvt <pid> <stderr file>: still running, then SIGTERM and a clean end with status 0.
stop_kvt() {
    local pid=$1 errors=$2 status=0
    kill -0 "$pid" 2>/dev/null || fail "kvt ended by itself: $(cat "$errors")"
    kill -TERM "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "kvt exited with $status on SIGTERM: $(cat "$errors")"
}

# check_host_manifest <manifest file> <host path> <extension folder>: the native messaging host's
# manifest names the host at that path and lets in only the extension whose id the "key" of the
# extension's manifest gives.
check_host_manifest() {
    local manifest=$1 host=$2 extension=$3
    [ -f "$manifest" ] || fail "no $manifest"
    python3 - "$manifest" "$host" "$extension/manifest.json" <<'PY' || fail "$manifest is wrong"
import base64, hashlib, json, os, sys

path, host, extension_manifest = sys.argv[1:]
manifest = json.load(open(path, encoding="utf-8"))
key = base64.b64decode(json.load(open(extension_manifest, encoding="utf-8"))["key"])
ext_id = "".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(key).hexdigest()[:32])
expected = {"name": os.path.basename(path)[:-len(".json")], "path": host, "type": "stdio",
            "allowed_origins": [f"chrome-extension://{ext_id}/"]}
wrong = {k: (manifest.get(k), v) for k, v in expected.items() if manifest.get(k) != v}
for name, (found, wanted) in wrong.items():
    print(f"{name}: {found!r}, expected {wanted!r}", file=sys.stderr)
sys.exit(1 if wrong else 0)
PY
}

# native_ping <host program> [env command...]: sends {"type":"ping"} to the native messaging host
# as the browser does and prints its answer.
native_ping() {
    local host=$1
    shift
    python3 -c '
import json, struct, subprocess, sys
message = json.dumps({"type": "ping"}).encode()
out = subprocess.run(sys.argv[1:], input=struct.pack("=I", len(message)) + message,
                     capture_output=True, timeout=60).stdout
length = struct.unpack("=I", out[:4])[0] if len(out) >= 4 else 0
print(out[4:4 + length].decode())
' "$@" "$host"
}
