// Talking to the KVT app on this computer, and the extension's preferences. Shared by the
// service worker (through importScripts) and the popup (as a plain script); everything here is a
// global of either.
//
// Two ways reach KVT. The direct one is the native messaging host KVT installs: the browser
// starts it as this user and it talks to KVT over a socket only this user can open, so nobody
// else on the computer can stand in for KVT, and it starts KVT when it is not running. The
// other is KVT's bridge on 127.0.0.1, which any local program can listen on while KVT does not:
// it is used only when no host is installed, and never carries the site's cookies.

const KVT_DEFAULT_PORT = 8765;
const KVT_NOT_RUNNING = "KVT is not running";
// How long to wait for the app before calling it not running.
const KVT_TIMEOUT_MS = 4000;

// The ports the app's bridge can be set to.
const KVT_LOWEST_PORT = 1024;
const KVT_HIGHEST_PORT = 65535;

const KVT_MEGABYTE = 1024 * 1024;
// Taking over the downloads the browser starts: on, for downloads of 1 MB and more, from every
// site, programs left to the browser.
const KVT_CAPTURE_DEFAULTS = {
  captureEnabled: true,
  captureMinBytes: KVT_MEGABYTE,
  neverCapture: [],
  capturePrograms: false,
};

// The native messaging host KVT installs.
const KVT_NATIVE_HOST = "com.quillstone.kvt";
// An add may start KVT first, which takes a while on a slow machine.
const KVT_NATIVE_ADD_TIMEOUT_MS = 45000;

// Files that run when opened. Downloads of these stay in the browser unless the user hands them
// over too: the browser's own checks of programs then apply.
const KVT_PROGRAM_TYPES = [
  ".exe", ".msi", ".bat", ".cmd", ".ps1", ".vbs", ".js", ".jar", ".sh", ".desktop", ".AppImage",
  ".deb", ".rpm",
];
// The sites whose cookies the extension may read once the user allows it in the popup.
const KVT_COOKIE_ORIGINS = ["http://*/*", "https://*/*"];

// A port number the app can listen on, or null.
function kvtParsePort(value) {
  const text = String(value ?? "").trim();
  if (!/^\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= KVT_LOWEST_PORT && port <= KVT_HIGHEST_PORT ? port : null;
}

async function kvtGetPort() {
  const stored = await chrome.storage.local.get({ port: KVT_DEFAULT_PORT });
  return kvtParsePort(stored.port) ?? KVT_DEFAULT_PORT;
}

async function kvtSetPort(port) {
  await chrome.storage.local.set({ port });
}

// A size in MB as the popup takes it ("1", "0.5", "250"), in bytes; null when it is none.
function kvtParseMegabytes(value) {
  const text = String(value ?? "").trim().replace(",", ".");
  if (!/^\d{1,6}(\.\d{1,3})?$/.test(text)) return null;
  return Math.round(Number(text) * KVT_MEGABYTE);
}

// The bytes as the popup shows them: "1", "0.5".
function kvtMegabytesText(bytes) {
  return String(Math.round((bytes / KVT_MEGABYTE) * 1000) / 1000);
}

// The host a site entry stands for: "https://www.Example.com/a" and "example.com" give
// "www.example.com" and "example.com"; null when it names no host.
function kvtSiteOf(text) {
  let value = String(text ?? "").trim().toLowerCase();
  if (value === "") return null;
  if (!/^[a-z][a-z0-9+.-]*:\/\//.test(value)) value = `http://${value}`;
  try {
    const host = new URL(value).hostname.replace(/\.$/, "");
    return host === "" ? null : host;
  } catch (error) {
    return null;
  }
}

// Whether the address is on one of the sites, or a subdomain of one.
function kvtOnSites(address, sites) {
  let host;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch (error) {
    return false;
  }
  return sites.some((site) => host === site || host.endsWith(`.${site}`));
}

// Whether a file of this name (or the last part of this address's path) is a program.
function kvtIsProgram(name) {
  const last = String(name ?? "").split(/[\\/]/).pop().toLowerCase();
  return KVT_PROGRAM_TYPES.some((type) => last.endsWith(type.toLowerCase()));
}

// The origin of the page an address belongs to ("https://site.example"); "" when it has none.
function kvtOriginOf(address) {
  try {
    const origin = new URL(address).origin;
    return origin === "null" ? "" : origin;
  } catch (error) {
    return "";
  }
}

async function kvtGetCaptureSettings() {
  const stored = await chrome.storage.local.get(KVT_CAPTURE_DEFAULTS);
  const minBytes = Number(stored.captureMinBytes);
  return {
    captureEnabled: stored.captureEnabled !== false,
    capturePrograms: stored.capturePrograms === true,
    captureMinBytes:
      Number.isFinite(minBytes) && minBytes >= 0 ? minBytes : KVT_CAPTURE_DEFAULTS.captureMinBytes,
    neverCapture: Array.isArray(stored.neverCapture)
      ? stored.neverCapture.filter((site) => typeof site === "string")
      : [],
  };
}

async function kvtSetCaptureSettings(changes) {
  await chrome.storage.local.set(changes);
}

function kvtBridgeUrl(port, path) {
  return `http://127.0.0.1:${port}${path}`;
}

// Whether the address is the bridge itself: what KVT's own address asked the browser to fetch
// is never handed back to it.
function kvtIsBridgeAddress(address, port) {
  try {
    const url = new URL(address);
    const loopback = ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
    return loopback && Number(url.port || (url.protocol === "https:" ? 443 : 80)) === port;
  } catch (error) {
    return false;
  }
}

// The Cookie header the browser would send for the address: empty when the user has not let the
// extension read that site's cookies (or the browser has none for it).
async function kvtCookiesFor(address) {
  if (!chrome.cookies) return "";
  try {
    const cookies = await chrome.cookies.getAll({ url: address });
    return cookies.map((c) => (c.name === "" ? c.value : `${c.name}=${c.value}`)).join("; ");
  } catch (error) {
    return "";
  }
}

// Asks KVT's native messaging host. Answers its reply, or null when no host is installed or it
// did not answer (then the bridge is the way to KVT).
async function kvtNativeSend(message, timeoutMs = KVT_TIMEOUT_MS) {
  if (!chrome.runtime.sendNativeMessage) return null;
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), timeoutMs);
  });
  try {
    const reply = await Promise.race([
      chrome.runtime.sendNativeMessage(KVT_NATIVE_HOST, message).catch(() => null),
      late,
    ]);
    return reply !== null && typeof reply === "object" ? reply : null;
  } finally {
    clearTimeout(timer);
  }
}

// Which way reaches KVT, and whether KVT answers on it: { channel: "native" | "bridge",
// running, port }. The host, when installed, is the way even while KVT is not running: an add
// then starts KVT.
async function kvtChannel() {
  const reply = await kvtNativeSend({ type: "ping" });
  if (reply !== null) return { channel: "native", running: reply.ok === true, port: null };
  const port = await kvtGetPort();
  return { channel: "bridge", running: await kvtPing(port), port };
}

// Whether the app answers its health check on the port.
async function kvtPing(port) {
  try {
    const response = await fetch(kvtBridgeUrl(port, "/ping"), {
      cache: "no-store",
      credentials: "omit",
      signal: AbortSignal.timeout(KVT_TIMEOUT_MS),
    });
    if (!response.ok) return false;
    const body = await response.json();
    return body !== null && typeof body === "object" && body.app === "kvt";
  } catch (error) {
    return false;
  }
}

// Hands one link to the app, with what the browser knows of it (fileName, referer, userAgent,
// origin: the page's; empty ones are left out). With withCookies, the site's cookies go too, but
// only over the native host: the bridge's port may be held by another program. Answers
// { ok, message }: the app's own error text when it refuses the link, KVT_NOT_RUNNING when
// nothing answers.
// way: what kvtChannel() answered just before, if the caller asked it already.
async function kvtSendLink(url, context = {}, way = null) {
  const payload = { url };
  for (const name of ["fileName", "referer", "userAgent", "origin"]) {
    if (typeof context[name] === "string" && context[name] !== "") payload[name] = context[name];
  }
  const native =
    way !== null ? way.channel === "native" : (await kvtNativeSend({ type: "ping" })) !== null;
  if (native) {
    const message = { type: "add", ...payload };
    if (context.withCookies) {
      const cookies = await kvtCookiesFor(url);
      if (cookies !== "") message.cookies = cookies;
    }
    const reply = await kvtNativeSend(message, KVT_NATIVE_ADD_TIMEOUT_MS);
    if (reply === null) return { ok: false, message: KVT_NOT_RUNNING };
    if (reply.ok === true) return { ok: true, message: "Sent to KVT" };
    return {
      ok: false,
      message: typeof reply.error === "string" && reply.error !== "" ? reply.error : KVT_NOT_RUNNING,
    };
  }
  return kvtSendOverBridge(payload);
}

async function kvtSendOverBridge(payload) {
  const port = await kvtGetPort();
  let response;
  try {
    response = await fetch(kvtBridgeUrl(port, "/add"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(payload),
      cache: "no-store",
      // Whoever holds the port gets no cookie of any site, not even the browser's own.
      credentials: "omit",
      signal: AbortSignal.timeout(KVT_TIMEOUT_MS),
    });
  } catch (error) {
    return { ok: false, message: KVT_NOT_RUNNING };
  }
  let body = null;
  try {
    body = await response.json();
  } catch (error) {
    body = null;
  }
  if (response.ok && body && body.ok === true) return { ok: true, message: "Sent to KVT" };
  if (body && typeof body.error === "string" && body.error !== "")
    return { ok: false, message: body.error };
  return { ok: false, message: `KVT answered with status ${response.status}` };
}
