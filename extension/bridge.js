// Talking to the KVT app's bridge on this computer. Shared by the service worker (through
// importScripts) and the popup (as a plain script); everything here is a global of either.

const KVT_DEFAULT_PORT = 8765;
const KVT_NOT_RUNNING = "KVT is not running";
// How long to wait for the app before calling it not running.
const KVT_TIMEOUT_MS = 4000;

// The ports the app's bridge can be set to.
const KVT_LOWEST_PORT = 1024;
const KVT_HIGHEST_PORT = 65535;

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

function kvtBridgeUrl(port, path) {
  return `http://127.0.0.1:${port}${path}`;
}

// Whether the app answers its health check on the port.
async function kvtPing(port) {
  try {
    const response = await fetch(kvtBridgeUrl(port, "/ping"), {
      cache: "no-store",
      signal: AbortSignal.timeout(KVT_TIMEOUT_MS),
    });
    if (!response.ok) return false;
    const body = await response.json();
    return body !== null && typeof body === "object" && body.app === "kvt";
  } catch (error) {
    return false;
  }
}

// Hands one link to the app. Answers { ok, message }: the app's own error text when it
// refuses the link, KVT_NOT_RUNNING when nothing answers.
async function kvtSendLink(url) {
  const port = await kvtGetPort();
  let response;
  try {
    response = await fetch(kvtBridgeUrl(port, "/add"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ url }),
      cache: "no-store",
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
