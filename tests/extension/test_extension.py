#!/usr/bin/env python3
"""The browser extension in a real Chromium against the real KVT.

Starts kvt (offscreen, in a sandbox of its own: its own home, preferences, Downloads folder and
bridge port), a loopback web server whose page sets a sign-in cookie and links files that it
serves only with that cookie, the page as referer and the browser's user agent, and a headless
Chromium with the unpacked extension and a profile and download folder of its own. Driven over
the DevTools protocol:
- the popup sends a pasted link; the context-menu handler sends links and reports the bridge's
  own error for a link it refuses; a link taken from the context menu carries the page and the
  cookies, so kvt fetches the file behind the sign-in;
- a download the page starts is taken over: the file ends in kvt's folder, byte-identical, and
  nothing stays in the browser's; a small one, one from a site on the never-capture list and one
  while capture is off stay in the browser;
- the site's cookies travel only over KVT's native messaging host (installed in the browser's
  profile): without the host, a stranger listening on the bridge's port gets links but never a
  cookie; with the host, the popup shows the direct connection, links and captured downloads
  behind the sign-in reach KVT over it and end byte-identical, and the stranger gets nothing;
  a download of a program stays in the browser;
- a web page that asks the bridge itself gets its links added waiting for the user;
- with kvt stopped and no host, the browser downloads the file itself, the popup shows KVT as not
  running and the handler reports "KVT is not running"; no file kvt wrote holds the cookie.
Nothing leaves the machine: every name resolves nowhere and every request except to 127.0.0.1
goes to a closed proxy.

usage: test_extension.py KVT_BINARY EXTENSION_DIR [--screenshot FILE]
(the native messaging host, kvt-native-host, is taken from beside KVT_BINARY)
Exits 77 (skipped) when Chromium or the websocket module is missing.
"""

import base64
import hashlib
import http.server
import json
import os
import random
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
DEADLINE_S = 30  # for any single wait

try:
    import websocket  # Debian's python3-websocket
except ImportError:
    print("skipped: the python3 websocket module is missing")
    sys.exit(SKIP)


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def extension_id(extension_dir):
    """The id Chromium gives an unpacked extension with a "key": its public key's digest."""
    with open(os.path.join(extension_dir, "manifest.json"), encoding="utf-8") as f:
        key = base64.b64decode(json.load(f)["key"])
    digest = hashlib.sha256(key).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def wait_for(what, probe, deadline_s=DEADLINE_S, interval_s=0.1):
    end = time.monotonic() + deadline_s
    last = None
    while time.monotonic() < end:
        last = probe()
        if last:
            return last
        time.sleep(interval_s)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def files_in(folder):
    """The files in a folder, by name, with their bytes."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


class Target:
    """One DevTools target (a page or the service worker) over its websocket."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=DEADLINE_S, suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression, gesture=False):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True, userGesture=gesture)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        self.ws.close()


class Site:
    """A web site on 127.0.0.1: /page.html sets a sign-in cookie and links files that are served
    only with that cookie, the page as referer and the user agent the page was fetched with."""

    def __init__(self):
        self.token = "kvt-" + secrets.token_hex(12)
        rng = random.Random(7)
        self.files = {
            "menu.bin": rng.randbytes(1536 * 1024),
            "big.bin": rng.randbytes(2560 * 1024),
            "small.bin": rng.randbytes(96 * 1024),
            "asked.bin": rng.randbytes(4096),
            "tool.deb": rng.randbytes(1536 * 1024),
        }
        self.user_agent = None
        self.log = []  # (path, status, headers)
        self.lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self, status, body, headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                headers = {k.lower(): v for k, v in self.headers.items()}
                name = path[len("/files/"):] if path.startswith("/files/") else None
                if path == "/page.html":
                    with site.lock:
                        site.user_agent = headers.get("user-agent")
                    status = 200
                elif name in site.files:
                    signed_in = (f"session={site.token}" in headers.get("cookie", "")
                                 and headers.get("referer") == site.url("/page.html")
                                 and headers.get("user-agent") == site.user_agent)
                    status = 200 if signed_in else 403
                else:
                    status = 404
                # Logged before the answer: a client may cancel while the body is on its way.
                with site.lock:
                    site.log.append((path, status, headers))
                if status == 200 and name is None:
                    self.answer(200, site.page(), [
                        ("Content-Type", "text/html; charset=utf-8"),
                        ("Set-Cookie", f"session={site.token}; Path=/; HttpOnly; SameSite=Lax"),
                    ])
                elif status == 200:
                    self.answer(200, site.files[name], [
                        ("Content-Type", "application/octet-stream"),
                        ("Content-Disposition", f'attachment; filename="{name}"'),
                    ])
                else:
                    self.answer(status, b"sign in first\n", [("Content-Type", "text/plain")])

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a browser that cancels a download closes the connection mid-body

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def page(self):
        links = "".join(f'<p><a id="{name.split(".")[0]}" href="/files/{name}">{name}</a></p>'
                        for name in self.files)
        return f"<!doctype html><title>Files</title>{links}".encode()

    def requests_for(self, name):
        with self.lock:
            return [(status, headers) for path, status, headers in self.log
                    if path == f"/files/{name}"]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Kvt:
    """The real kvt in a sandbox of its own, its bridge on a free port."""

    def __init__(self, program, root):
        self.root = root
        for folder in ("home/Downloads", "config/KVT", "data", "cache", "tmp", "run"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        os.chmod(os.path.join(root, "run"), 0o700)
        self.downloads = os.path.join(root, "home/Downloads")
        self.list_file = os.path.join(root, "config/KVT/KVT.download_history_v1.json")
        self.port = free_port()
        with open(os.path.join(root, "config/KVT/KVT.ini"), "w", encoding="utf-8") as f:
            f.write(f"[General]\nextension_port={self.port}\n"
                    f"download_directory={self.downloads}\n")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "HOME": os.path.join(root, "home"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_DOWNLOAD_DIR": self.downloads,
            "XDG_RUNTIME_DIR": os.path.join(root, "run"),
            "TMPDIR": os.path.join(root, "tmp"),
            # No notification reaches the desktop of whoever runs the tests.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-session-bus"),
        })
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        self.env = env
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([program], env=env, cwd=os.path.join(root, "home"),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("kvt's bridge", self.answers, deadline_s=60)

    def answers(self):
        if self.process.poll() is not None:
            raise AssertionError(f"kvt exited with {self.process.returncode}")
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/ping", timeout=2) as r:
                return json.load(r).get("app") == "kvt"
        except OSError:
            return False

    def downloads_list(self):
        try:
            with open(self.list_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return []  # not written yet, or being replaced

    def download(self, url):
        return next((d for d in self.downloads_list() if d.get("url") == url), None)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=DEADLINE_S)

    def last_words(self):
        self.log.seek(0)
        return self.log.read().splitlines()[-30:]


class Stranger:
    """Another program on the bridge's port: answers /ping as KVT does and keeps what /add
    brings."""

    def __init__(self):
        self.bodies = []
        self.lock = threading.Lock()
        stranger = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self, body):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                with stranger.lock:
                    stranger.bodies.append(self.path.encode() + b" " + str(self.headers).encode())
                self.answer(b'{"app":"kvt","version":"1.0.0","status":"ready"}')

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                with stranger.lock:
                    stranger.bodies.append(body + b" " + str(self.headers).encode())
                self.answer(b'{"ok":true}')

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def received(self):
        with self.lock:
            return list(self.bodies)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def install_native_host(profile, host_program, kvt_env, scratch, ext_id):
    """KVT's native messaging host as the browser's per-user host of this profile. The browser
    starts it with its own environment; a small wrapper gives it kvt's sandbox instead, so that
    it finds the sandboxed kvt's channel."""
    wrapper = os.path.join(scratch, "kvt-native-host.sh")
    names = ("USER", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
             "XDG_RUNTIME_DIR", "XDG_DOWNLOAD_DIR", "TMPDIR", "DBUS_SESSION_BUS_ADDRESS",
             "QT_QPA_PLATFORM", "ASAN_OPTIONS")
    settings = " ".join(f"{name}='{kvt_env[name]}'" for name in names if name in kvt_env)
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\nexec env {settings} "{host_program}" "$@"\n')
    os.chmod(wrapper, 0o755)
    folder = os.path.join(profile, "NativeMessagingHosts")
    os.makedirs(folder, exist_ok=True)
    manifest = os.path.join(folder, "com.quillstone.kvt.json")
    with open(manifest, "w", encoding="utf-8") as f:
        json.dump({"name": "com.quillstone.kvt", "description": "KVT download manager",
                   "path": wrapper, "type": "stdio",
                   "allowed_origins": [f"chrome-extension://{ext_id}/"]}, f)
    return manifest


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    kvt_program, extension_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    screenshot = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--screenshot" else None
    chromium = find_chromium()
    if not chromium:
        print("skipped: Chromium is not installed")
        return SKIP

    ext_id = extension_id(extension_dir)
    host_program = os.path.join(os.path.dirname(os.path.abspath(kvt_program)), "kvt-native-host")
    if not os.access(host_program, os.X_OK):
        print(f"FAIL: no native messaging host at {host_program}")
        return 1
    # Chromium and kvt keep sockets under their temporary and runtime folders, and socket paths
    # are short: everything gets a short folder under /tmp.
    scratch = tempfile.mkdtemp(prefix="kvt-", dir="/tmp")
    profile = os.path.join(scratch, "profile")
    browser_downloads = os.path.join(scratch, "browser-downloads")
    os.makedirs(os.path.join(profile, "Default"))
    os.makedirs(browser_downloads)
    with open(os.path.join(profile, "Default", "Preferences"), "w", encoding="utf-8") as f:
        json.dump({"download": {"default_directory": browser_downloads,
                                "prompt_for_download": False},
                   "safebrowsing": {"enabled": False}}, f)
    browser_env = dict(os.environ, TMPDIR=scratch)
    site = Site()
    stranger = Stranger()
    kvt = Kvt(kvt_program, os.path.join(scratch, "kvt"))
    browser = None
    browser_log = tempfile.TemporaryFile(mode="w+")
    targets = []
    try:
        browser = subprocess.Popen([
            chromium,
            "--headless=new",
            f"--user-data-dir={profile}",
            "--remote-debugging-port=0",
            "--no-first-run",
            "--no-default-browser-check",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-dev-shm-usage",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-default-apps",
            "--disable-domain-reliability",
            "--metrics-recording-only",
            "--password-store=basic",
            "--use-mock-keychain",
            "--proxy-server=http://127.0.0.1:9",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--disable-features=DisableLoadExtensionCommandLineSwitch",
            f"--load-extension={extension_dir}",
            "about:blank",
        ], stdout=subprocess.DEVNULL, stderr=browser_log, env=browser_env)

        port_file = os.path.join(profile, "DevToolsActivePort")
        def devtools_port():
            if browser.poll() is not None:
                raise AssertionError(f"Chromium exited with {browser.returncode}")
            return os.path.exists(port_file) and open(port_file).read().split("\n")[0].strip()

        wait_for("the DevTools port", devtools_port)
        devtools = int(open(port_file).read().split("\n")[0])

        def list_targets():
            with urllib.request.urlopen(f"http://127.0.0.1:{devtools}/json/list", timeout=5) as r:
                return json.load(r)

        def new_tab(url):
            request = urllib.request.Request(
                f"http://127.0.0.1:{devtools}/json/new?{url}", method="PUT")
            with urllib.request.urlopen(request, timeout=5) as r:
                target = Target(json.load(r)["webSocketDebuggerUrl"])
            targets.append(target)
            return target

        worker_url = f"chrome-extension://{ext_id}/background.js"
        worker_info = wait_for("the extension's service worker", lambda: next(
            (t for t in list_targets() if t.get("url") == worker_url), None))
        worker = Target(worker_info["webSocketDebuggerUrl"])
        targets.append(worker)

        # The worker's script has run (attaching can come first), and the context-menu entry
        # exists once the extension is installed.
        wait_for("the service worker's script", lambda: worker.evaluate(
            "typeof chrome === 'object' && typeof handleMenuClick === 'function'"))
        wait_for("the context-menu entry", lambda: worker.evaluate(
            "chrome.contextMenus.update('kvt-download', {}).then(() => true, () => false)"))
        manifest = worker.evaluate("chrome.runtime.getManifest()")
        assert sorted(manifest["permissions"]) == [
            "contextMenus", "cookies", "downloads", "nativeMessaging", "notifications",
            "storage"], manifest
        assert manifest["host_permissions"] == ["http://127.0.0.1/*"], manifest
        assert manifest["optional_host_permissions"] == ["http://*/*", "https://*/*"], manifest
        assert "content_scripts" not in manifest, manifest
        assert worker.evaluate("kvtGetPort()") == 8765, "the default port"

        # The popup, opened as a tab: the capture preferences at their defaults, and the
        # bridge's port typed in and saved.
        popup = new_tab(f"chrome-extension://{ext_id}/popup.html")
        popup.call("Runtime.enable")
        wait_for("the popup", lambda: popup.evaluate(
            "document.readyState === 'complete' && document.getElementById('port')?.value"))
        assert popup.evaluate("document.getElementById('port').value") == "8765"
        wait_for("the capture preferences", lambda: popup.evaluate(
            "document.getElementById('minSize').value") == "1")
        assert popup.evaluate("document.getElementById('captureEnabled').checked") is True
        assert popup.evaluate("document.getElementById('sites').children.length") == 0
        # Reading every site's cookies waits for the user's permission.
        assert popup.evaluate("document.getElementById('cookieAccess').checked") is False

        def type_into(field, text):
            popup.evaluate(f"(() => {{ const f = document.getElementById('{field}'); "
                           "f.focus(); f.select(); return true; })()")
            popup.call("Input.insertText", text=text)

        def press_enter():
            for kind in ("keyDown", "keyUp"):
                popup.call("Input.dispatchKeyEvent", type=kind, key="Enter", code="Enter",
                           windowsVirtualKeyCode=13, text="\r" if kind == "keyDown" else "")

        def popup_status():
            return popup.evaluate("document.getElementById('statusText').textContent")

        def capture(path):
            if not path:
                return
            # As tall as the popup's content, as the browser opens it.
            height = popup.evaluate("document.documentElement.scrollHeight")
            popup.call("Emulation.setDeviceMetricsOverride", width=352, height=height,
                       deviceScaleFactor=2, mobile=False)
            shot = popup.call("Page.captureScreenshot", format="png")
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))

        # A port the app cannot use is refused in place, and so is a size that is none.
        type_into("port", "80")
        press_enter()
        wait_for("the port error", lambda: popup.evaluate(
            "!document.getElementById('portError').hidden"))
        assert worker.evaluate("kvtGetPort()") == 8765
        type_into("minSize", "lots")
        press_enter()
        wait_for("the size error", lambda: popup.evaluate(
            "!document.getElementById('sizeError').hidden"))
        for size, size_bytes in (("2.5", 2621440), ("1", 1048576)):
            type_into("minSize", size)
            press_enter()
            wait_for(f"the minimum size of {size} MB", lambda: worker.evaluate(
                f"kvtGetCaptureSettings().then(s => s.captureMinBytes === {size_bytes})"))
        assert popup.evaluate("document.getElementById('sizeError').hidden") is True

        type_into("port", str(kvt.port))
        press_enter()
        wait_for("the port to be kept", lambda: worker.evaluate("kvtGetPort()") == kvt.port)
        wait_for("the popup to see KVT", lambda: popup_status()
                 == f"KVT is running on port {kvt.port}")
        assert popup.evaluate("document.getElementById('status').className") == "status running"

        # A pasted link goes through the popup.
        pasted = "https://downloads.example.test/files/big%20file.iso?token=a&b=c"
        type_into("link", pasted)
        popup.evaluate("document.getElementById('send').click(), true")
        wait_for("the popup's confirmation", lambda: popup.evaluate(
            "document.getElementById('result').textContent") == "Sent to KVT")
        wait_for("the pasted link in KVT's list", lambda: kvt.download(pasted))

        # The context-menu entry on a link, then on an image.
        clicked = "http://media.example.test/video.mp4"
        result = worker.evaluate(
            f"handleMenuClick({{menuItemId: 'kvt-download', linkUrl: {json.dumps(clicked)}}})")
        assert result == {"ok": True, "message": "Sent to KVT"}, result
        assert worker.evaluate("chrome.action.getBadgeText({})") == "OK"
        image = "https://img.example.test/photo.jpg"
        result = worker.evaluate(
            f"handleMenuClick({{menuItemId: 'kvt-download', srcUrl: {json.dumps(image)}}})")
        assert result["ok"], result

        # A link the bridge refuses: its own error text is shown.
        refused = "ftp://files.example.test/a.bin"
        result = worker.evaluate(
            f"handleMenuClick({{menuItemId: 'kvt-download', linkUrl: {json.dumps(refused)}}})")
        assert result == {"ok": False, "message": "Only http and https URLs are supported."}, result
        assert worker.evaluate("chrome.action.getBadgeText({})") == "!"
        assert worker.evaluate("chrome.action.getTitle({})") == \
            "KVT: Only http and https URLs are supported."
        # KVT got exactly the links that were sent, in order.
        wait_for("the links in KVT's list", lambda: [d["url"] for d in kvt.downloads_list()]
                 == [pasted, clicked, image])

        # The site's page: it signs the browser in with a cookie.
        page_url = site.url("/page.html")
        page = new_tab(page_url)
        wait_for("the page", lambda: page.evaluate(
            "document.readyState === 'complete' && !!document.getElementById('big')"))
        user_agent = worker.evaluate("navigator.userAgent")
        assert site.user_agent == user_agent, (site.user_agent, user_agent)

        def completed_in_kvt(url):
            download = kvt.download(url)
            return download if download and download.get("status") == "completed" else None

        def kvt_file(name):
            path = os.path.join(kvt.downloads, name)
            return open(path, "rb").read() if os.path.isfile(path) else None

        def has_cookie(text):
            return site.token.encode() in text or b"cookies" in text

        # Without KVT's host the bridge's port is all the extension knows, and another program
        # may hold it: that stranger gets the link, but never the site's cookie.
        menu_url = site.url("/files/menu.bin")
        worker.evaluate(f"kvtSetPort({stranger.port})")
        result = worker.evaluate(
            f"handleMenuClick({{menuItemId: 'kvt-download', linkUrl: {json.dumps(menu_url)}, "
            f"pageUrl: {json.dumps(page_url)}}})")
        assert result == {"ok": True, "message": "Sent to KVT"}, result
        told = stranger.received()
        assert any(b"/files/menu.bin" in body for body in told), told
        assert not any(has_cookie(body) for body in told), told
        assert kvt.download(menu_url) is None

        # KVT's host in the browser's profile: the popup shows the direct connection, which
        # needs no port, and the stranger still on the bridge's port hears nothing more.
        host_manifest = install_native_host(profile, host_program, kvt.env, scratch, ext_id)
        wait_for("the popup to see KVT's direct connection", lambda: popup_status()
                 == "KVT is running (direct connection)")
        assert popup.evaluate("document.getElementById('status').dataset.channel") == "native"
        told_before_host = len(stranger.received())

        # The context-menu entry on a link behind the sign-in: the page and the cookies go
        # with it over the host, and KVT fetches the file.
        result = worker.evaluate(
            f"handleMenuClick({{menuItemId: 'kvt-download', linkUrl: {json.dumps(menu_url)}, "
            f"pageUrl: {json.dumps(page_url)}}})")
        assert result == {"ok": True, "message": "Sent to KVT"}, result
        saved = wait_for("KVT to fetch the file behind the sign-in",
                         lambda: completed_in_kvt(menu_url))
        assert kvt_file("menu.bin") == site.files["menu.bin"], "menu.bin differs"
        assert saved["referer"] == page_url and saved["userAgent"] == user_agent, saved
        assert "cookies" not in saved, saved
        assert [status for status, _ in site.requests_for("menu.bin")] == [200]

        def browser_files():
            return {name: data for name, data in files_in(browser_downloads).items()
                    if not name.endswith(".crdownload")}

        def copies_in_browser(name):
            return sum(1 for data in browser_files().values() if data == site.files[name])

        # A click of the mouse, as a person makes it: the browser lets a page that the user
        # clicks start one download after another.
        def click(link_id):
            box = page.evaluate(f"(() => {{ const r = document.getElementById('{link_id}')"
                                ".getBoundingClientRect(); return [r.x + r.width / 2, "
                                "r.y + r.height / 2]; })()")
            for kind in ("mousePressed", "mouseReleased"):
                page.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1],
                          button="left", clickCount=1)

        # A download the page starts is taken over: KVT saves it, the browser keeps nothing.
        big_url = site.url("/files/big.bin")
        click("big")
        wait_for("KVT to take over the download", lambda: completed_in_kvt(big_url))
        assert kvt_file("big.bin") == site.files["big.bin"], "big.bin differs"
        wait_for("the browser to drop its own copy", lambda: (
            files_in(browser_downloads) == {}
            and worker.evaluate(f"chrome.downloads.search({{url: {json.dumps(big_url)}}})"
                                ".then(items => items.length === 0)")))
        # The browser's request and KVT's, both signed in.
        assert [status for status, _ in site.requests_for("big.bin")] == [200, 200]
        assert len(stranger.received()) == told_before_host, stranger.received()
        assert not any(has_cookie(body) for body in stranger.received())

        # A program stays in the browser, whose own checks then apply.
        tool_url = site.url("/files/tool.deb")
        click("tool")
        wait_for("the browser to keep the program", lambda: worker.evaluate(
            f"chrome.downloads.search({{url: {json.dumps(tool_url)}}})"
            ".then(items => items.length === 1 && items[0].filename !== '')"))
        assert kvt.download(tool_url) is None
        assert popup.evaluate("document.getElementById('capturePrograms').checked") is False
        worker.evaluate(f"kvtSetPort({kvt.port})")

        # A download below the minimum size stays in the browser.
        click("small")
        wait_for("the browser to save the small file", lambda: copies_in_browser("small.bin"))
        assert kvt.download(site.url("/files/small.bin")) is None

        # A site on the never-capture list keeps its downloads in the browser.
        type_into("site", "http://127.0.0.1/")
        press_enter()
        wait_for("the site on the list", lambda: popup.evaluate(
            "[...document.querySelectorAll('#sites li span')].map(s => s.textContent)")
            == ["127.0.0.1"])
        capture(screenshot)
        click("big")
        wait_for("the browser to keep a listed site's download",
                 lambda: copies_in_browser("big.bin") == 1)
        popup.evaluate("document.querySelector('#sites .remove').click(), true")
        wait_for("the list emptied", lambda: worker.evaluate(
            "kvtGetCaptureSettings().then(s => s.neverCapture.length === 0)"))

        # With capture off, the browser keeps every download.
        popup.evaluate("document.getElementById('captureEnabled').click(), true")
        wait_for("capture off", lambda: worker.evaluate(
            "kvtGetCaptureSettings().then(s => !s.captureEnabled)"))
        click("big")
        wait_for("the browser to keep the download while capture is off",
                 lambda: copies_in_browser("big.bin") == 2)
        popup.evaluate("document.getElementById('captureEnabled').click(), true")
        wait_for("capture on", lambda: worker.evaluate(
            "kvtGetCaptureSettings().then(s => s.captureEnabled)"))
        assert [d["url"] for d in kvt.downloads_list()].count(big_url) == 1

        # A web page that asks the bridge itself, by a script and by an image, gets its links
        # added waiting for the user, marked with its origin, and nothing fetched.
        bridge = f"http://127.0.0.1:{kvt.port}/add"
        by_script = site.url("/files/asked.bin?by=script")
        by_image = site.url("/files/asked.bin?by=image")
        page.evaluate(
            f"fetch({json.dumps(bridge)}, {{method: 'POST', mode: 'no-cors', "
            f"body: JSON.stringify({{url: {json.dumps(by_script)}}})}}).then(() => true)")
        page.evaluate(
            f"(() => {{ const i = new Image(); "
            f"i.src = {json.dumps(bridge)} + '?url=' + encodeURIComponent({json.dumps(by_image)}); "
            f"document.body.append(i); return true; }})()")
        for url in (by_script, by_image):
            asked = wait_for("the page's link in KVT's list", lambda: kvt.download(url))
            assert asked["status"] == "paused", asked
            assert asked["askedBy"] == f"http://127.0.0.1:{site.port}", asked
        assert site.requests_for("asked.bin") == []

        # Without KVT and without its host: the popup says so, the context-menu entry too, and
        # the browser downloads the file itself.
        os.remove(host_manifest)
        wait_for("the popup to see the bridge again", lambda: popup_status()
                 == f"KVT is running on port {kvt.port}")
        kvt.stop()
        wait_for("the popup to see KVT gone", lambda: popup_status()
                 == f"KVT is not running on port {kvt.port}")
        assert popup.evaluate("document.getElementById('status').className") == "status stopped"
        result = worker.evaluate(
            f"handleMenuClick({{menuItemId: 'kvt-download', linkUrl: {json.dumps(clicked)}}})")
        assert result == {"ok": False, "message": "KVT is not running"}, result
        last = worker.evaluate("chrome.storage.local.get('lastResult')")
        assert last["lastResult"]["message"] == "KVT is not running", last
        type_into("link", pasted)
        popup.evaluate("document.getElementById('send').click(), true")
        wait_for("the popup's error", lambda: popup.evaluate(
            "document.getElementById('result').textContent") == "KVT is not running")
        click("big")
        wait_for("the browser to download the file itself",
                 lambda: copies_in_browser("big.bin") == 3)
        capture(screenshot and screenshot.replace(".png", "-stopped.png"))

        # Nothing KVT wrote holds the cookie: not its list (which it did save), not its
        # preferences, not a downloaded file.
        assert kvt.downloads_list(), "KVT saved no list"
        written = 0
        for folder, _, names in os.walk(kvt.root):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        assert site.token.encode() not in f.read(), f"the cookie is in {path}"
                    written += 1
        assert written >= 4, written
        print("PASS: the extension hands downloads and links to KVT with the browser's context, "
              "leaves the rest to the browser, and follows KVT")
        return 0
    except Exception:
        browser_log.seek(0)
        lines = [line for line in browser_log.read().splitlines() if "dbus" not in line]
        print("Chromium's last words:\n" + "\n".join(lines[-30:]), file=sys.stderr)
        try:
            items = targets[0].evaluate("chrome.downloads.search({})")
            print("The browser's downloads:", json.dumps(items, indent=1), file=sys.stderr)
        except Exception:
            pass
        print("kvt's last words:\n" + "\n".join(kvt.last_words()), file=sys.stderr)
        raise
    finally:
        browser_log.close()
        for target in targets:
            try:
                target.close()
            except Exception:
                pass
        if kvt.process.poll() is None:
            kvt.process.kill()
            kvt.process.wait()
        site.stop()
        stranger.stop()
        if browser is not None:
            browser.terminate()
            try:
                browser.wait(timeout=10)
            except subprocess.TimeoutExpired:
                browser.kill()
                browser.wait()
        # The browser's helper processes may still be writing their last files.
        for _ in range(50):
            shutil.rmtree(scratch, ignore_errors=True)
            if not os.path.exists(scratch):
                break
            time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
