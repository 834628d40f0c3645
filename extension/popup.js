// The toolbar popup: whether KVT answers and which way (its direct connection, or the bridge
// on the port), how the browser's downloads are captured, the port itself, and a field to send
// a pasted link.

const REFRESH_MS = 1500;

const statusBox = document.getElementById("status");
const statusText = document.getElementById("statusText");
const portForm = document.getElementById("portForm");
const portField = document.getElementById("port");
const portError = document.getElementById("portError");
const linkForm = document.getElementById("linkForm");
const linkField = document.getElementById("link");
const sendButton = document.getElementById("send");
const resultText = document.getElementById("result");
const captureSwitch = document.getElementById("captureEnabled");
const sizeForm = document.getElementById("sizeForm");
const sizeField = document.getElementById("minSize");
const sizeError = document.getElementById("sizeError");
const siteForm = document.getElementById("siteForm");
const siteField = document.getElementById("site");
const siteError = document.getElementById("siteError");
const siteList = document.getElementById("sites");
const cookieSwitch = document.getElementById("cookieAccess");
const programSwitch = document.getElementById("capturePrograms");

let checking = false;

// The direct connection needs no port: KVT's host starts KVT for the next download.
function statusTextFor(way) {
  if (way.channel === "native")
    return way.running
      ? "KVT is running (direct connection)"
      : `${KVT_NOT_RUNNING}; the next download starts it`;
  return way.running ? `KVT is running on port ${way.port}` : `${KVT_NOT_RUNNING} on port ${way.port}`;
}

function showStatus(way) {
  statusBox.classList.remove("checking", "running", "stopped");
  statusBox.classList.add(way.running ? "running" : "stopped");
  statusBox.dataset.channel = way.channel;
  statusText.textContent = statusTextFor(way);
}

async function refreshStatus() {
  if (checking) return;
  checking = true;
  try {
    showStatus(await kvtChannel());
  } finally {
    checking = false;
  }
}

function showResult(result) {
  resultText.textContent = result.message;
  resultText.className = `result ${result.ok ? "ok" : "failed"}`;
}

function showSites(sites) {
  siteList.replaceChildren(
    ...sites.map((site) => {
      const item = document.createElement("li");
      const name = document.createElement("span");
      name.textContent = site;
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "remove";
      remove.textContent = "×";
      remove.title = `Capture from ${site} again`;
      remove.setAttribute("aria-label", `Remove ${site}`);
      remove.addEventListener("click", async () => {
        const settings = await kvtGetCaptureSettings();
        const rest = settings.neverCapture.filter((entry) => entry !== site);
        await kvtSetCaptureSettings({ neverCapture: rest });
        showSites(rest);
      });
      item.append(name, remove);
      return item;
    }),
  );
}

async function showCaptureSettings() {
  const settings = await kvtGetCaptureSettings();
  captureSwitch.checked = settings.captureEnabled;
  programSwitch.checked = settings.capturePrograms;
  sizeField.value = kvtMegabytesText(settings.captureMinBytes);
  showSites(settings.neverCapture);
  cookieSwitch.checked = await chrome.permissions.contains({ origins: KVT_COOKIE_ORIGINS });
}

captureSwitch.addEventListener("change", async () => {
  await kvtSetCaptureSettings({ captureEnabled: captureSwitch.checked });
});

programSwitch.addEventListener("change", async () => {
  await kvtSetCaptureSettings({ capturePrograms: programSwitch.checked });
});

sizeField.addEventListener("input", () => {
  sizeError.hidden = true;
});

sizeForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const bytes = kvtParseMegabytes(sizeField.value);
  if (bytes === null) {
    sizeError.hidden = false;
    return;
  }
  await kvtSetCaptureSettings({ captureMinBytes: bytes });
  sizeField.value = kvtMegabytesText(bytes);
});

siteField.addEventListener("input", () => {
  siteError.hidden = true;
});

siteForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const site = kvtSiteOf(siteField.value);
  if (site === null) {
    siteError.hidden = false;
    return;
  }
  const settings = await kvtGetCaptureSettings();
  const sites = settings.neverCapture.includes(site)
    ? settings.neverCapture
    : [...settings.neverCapture, site];
  await kvtSetCaptureSettings({ neverCapture: sites });
  siteField.value = "";
  showSites(sites);
});

// Reading sites' cookies needs access to those sites, which the browser asks the user for.
cookieSwitch.addEventListener("change", async () => {
  const wanted = cookieSwitch.checked;
  try {
    if (wanted) await chrome.permissions.request({ origins: KVT_COOKIE_ORIGINS });
    else await chrome.permissions.remove({ origins: KVT_COOKIE_ORIGINS });
  } finally {
    cookieSwitch.checked = await chrome.permissions.contains({ origins: KVT_COOKIE_ORIGINS });
  }
});

portField.addEventListener("input", () => {
  portError.hidden = true;
});

portForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const port = kvtParsePort(portField.value);
  if (port === null) {
    portError.hidden = false;
    return;
  }
  portField.value = String(port);
  await kvtSetPort(port);
  await refreshStatus();
});

linkForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const url = linkField.value.trim();
  if (url === "") {
    showResult({ ok: false, message: "Paste a link first." });
    return;
  }
  sendButton.disabled = true;
  try {
    const result = await kvtSendLink(url);
    showResult(result);
    if (result.ok) linkField.value = "";
  } finally {
    sendButton.disabled = false;
  }
  refreshStatus();
});

(async () => {
  portField.value = String(await kvtGetPort());
  await showCaptureSettings();
  await refreshStatus();
  setInterval(refreshStatus, REFRESH_MS);
})();
