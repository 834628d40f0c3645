// The toolbar popup: whether KVT answers on the port, the port itself, and a field to send a
// pasted link.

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

let checking = false;

function showStatus(running, port) {
  statusBox.classList.remove("checking", "running", "stopped");
  statusBox.classList.add(running ? "running" : "stopped");
  statusText.textContent = running
    ? `KVT is running on port ${port}`
    : `${KVT_NOT_RUNNING} on port ${port}`;
}

async function refreshStatus() {
  if (checking) return;
  checking = true;
  try {
    const port = await kvtGetPort();
    showStatus(await kvtPing(port), port);
  } finally {
    checking = false;
  }
}

function showResult(result) {
  resultText.textContent = result.message;
  resultText.className = `result ${result.ok ? "ok" : "failed"}`;
}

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
  await refreshStatus();
  setInterval(refreshStatus, REFRESH_MS);
})();
