#!/usr/bin/env python3
"""The browser extension in a real Chromium against the real bridge server.

Starts the bridge (bridge_peer), loads the unpacked extension into a headless Chromium with a
profile of its own, and drives it over the DevTools protocol: the popup sends a pasted link, the
service worker's context-menu handler sends another and reports the bridge's own error for a
link it refuses, and once the bridge stops the popup shows KVT as not running and the handler
reports "KVT is not running". Nothing leaves the machine: every name resolves nowhere and every
request except to 127.0.0.1 goes to a closed proxy.

usage: test_extension.py BRIDGE_PEER EXTENSION_DIR [--screenshot FILE]
Exits 77 (skipped) when Chromium or the websocket module is missing.
"""

import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
DEADLINE_S = 20  # for any single wait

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

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        self.ws.close()


class Bridge:
    """The real bridge server in its own process; records the links it accepted."""

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "listening":
            raise AssertionError(f"the bridge did not start: {line!r}")
        self.port = int(line[1])

    def stop_and_collect(self):
        """Stops the bridge; answers every link it accepted, in order."""
        self.process.send_signal(signal.SIGTERM)
        out, _ = self.process.communicate(timeout=DEADLINE_S)
        return [l[len("added "):] for l in out.splitlines() if l.startswith("added ")]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    bridge_program, extension_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    screenshot = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--screenshot" else None
    chromium = find_chromium()
    if not chromium:
        print("skipped: Chromium is not installed")
        return SKIP

    ext_id = extension_id(extension_dir)
    profile = tempfile.mkdtemp(prefix="kvt-chromium-")
    bridge = Bridge(bridge_program)
    browser = None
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
        ], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        port_file = os.path.join(profile, "DevToolsActivePort")
        wait_for("the DevTools port", lambda: os.path.exists(port_file)
                 and open(port_file).read().split("\n")[0].strip())
        devtools = int(open(port_file).read().split("\n")[0])

        def list_targets():
            with urllib.request.urlopen(f"http://127.0.0.1:{devtools}/json/list", timeout=5) as r:
                return json.load(r)

        def new_tab(url):
            request = urllib.request.Request(
                f"http://127.0.0.1:{devtools}/json/new?{url}", method="PUT")
            with urllib.request.urlopen(request, timeout=5) as r:
                return json.load(r)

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
        assert sorted(manifest["permissions"]) == ["contextMenus", "notifications", "storage"], manifest
        assert manifest["host_permissions"] == ["http://127.0.0.1/*"], manifest
        assert "content_scripts" not in manifest, manifest
        assert worker.evaluate("kvtGetPort()") == 8765, "the default port"

        # The popup, opened as a tab: the bridge's port is typed in and saved.
        popup = Target(new_tab(f"chrome-extension://{ext_id}/popup.html")["webSocketDebuggerUrl"])
        targets.append(popup)
        popup.call("Runtime.enable")
        wait_for("the popup", lambda: popup.evaluate(
            "document.readyState === 'complete' && document.getElementById('port').value"))
        assert popup.evaluate("document.getElementById('port').value") == "8765"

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

        # A port the app cannot use is refused in place.
        type_into("port", "80")
        press_enter()
        wait_for("the port error", lambda: popup.evaluate(
            "!document.getElementById('portError').hidden"))
        assert worker.evaluate("kvtGetPort()") == 8765

        type_into("port", str(bridge.port))
        press_enter()
        wait_for("the port to be kept", lambda: worker.evaluate("kvtGetPort()") == bridge.port)
        status = wait_for("the popup to see the bridge", lambda: (
            lambda s: s if s == f"KVT is running on port {bridge.port}" else None)(popup_status()))
        assert popup.evaluate("document.getElementById('status').className") == "status running"

        # A pasted link goes through the popup.
        pasted = "https://downloads.example.test/files/big%20file.iso?token=a&b=c"
        type_into("link", pasted)
        popup.evaluate("document.getElementById('send').click(), true")
        wait_for("the popup's confirmation", lambda: popup.evaluate(
            "document.getElementById('result').textContent") == "Sent to KVT")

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

        def capture(path):
            if not path:
                return
            popup.call("Emulation.setDeviceMetricsOverride", width=352, height=300,
                       deviceScaleFactor=2, mobile=False)
            shot = popup.call("Page.captureScreenshot", format="png")
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))

        capture(screenshot)

        # The bridge received exactly the links that were sent, in order.
        received = bridge.stop_and_collect()
        assert received == [pasted, clicked, image], received

        # Without the bridge: the popup says so, and so does the context-menu entry.
        wait_for("the popup to see the bridge gone", lambda: popup_status()
                 == f"KVT is not running on port {bridge.port}")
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
        capture(screenshot and screenshot.replace(".png", "-stopped.png"))
        print("PASS: the extension sent exactly the links it was given and follows the bridge")
        return 0
    finally:
        for target in targets:
            try:
                target.close()
            except Exception:
                pass
        if bridge.process.poll() is None:
            bridge.process.kill()
            bridge.process.wait()
        if browser is not None:
            browser.terminate()
            try:
                browser.wait(timeout=10)
            except subprocess.TimeoutExpired:
                browser.kill()
                browser.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
