// The extension's service worker: the "Download with KVT" context-menu entry, and taking over
// the downloads the browser starts.
importScripts("bridge.js");

const MENU_ID = "kvt-download";
const BADGE_MS = 4000;
let badgeTimer = null;

function createMenu() {
  chrome.contextMenus.removeAll(() => {
    chrome.contextMenus.create({
      id: MENU_ID,
      title: "Download with KVT",
      contexts: ["link", "image", "video", "audio"],
    });
  });
}

chrome.runtime.onInstalled.addListener(createMenu);
chrome.runtime.onStartup.addListener(createMenu);

// A short outcome: a badge on the toolbar button, the message in its tooltip and a
// notification, and the last result kept for the popup.
async function report(result, url) {
  await chrome.storage.local.set({ lastResult: { ok: result.ok, message: result.message, url } });
  await chrome.action.setBadgeBackgroundColor({ color: result.ok ? "#4CAF50" : "#B00020" });
  await chrome.action.setBadgeText({ text: result.ok ? "OK" : "!" });
  await chrome.action.setTitle({ title: `KVT: ${result.message}` });
  clearTimeout(badgeTimer);
  badgeTimer = setTimeout(() => {
    chrome.action.setBadgeText({ text: "" });
    chrome.action.setTitle({ title: "KVT" });
  }, BADGE_MS);
  try {
    await chrome.notifications.create({
      type: "basic",
      iconUrl: "icons/kvt-128.png",
      title: result.ok ? "Sent to KVT" : "KVT could not take the link",
      message: result.ok ? url : result.message,
    });
  } catch (error) {
    // The badge and tooltip already tell.
  }
}

// The link under the pointer, else the image, video or audio it was opened on, with the page
// as referer and, over the native host, the cookies the browser holds for the link: a file
// behind a sign-in needs them.
async function handleMenuClick(info) {
  if (info.menuItemId !== MENU_ID) return null;
  const url = info.linkUrl || info.srcUrl || "";
  const page = info.frameUrl || info.pageUrl || "";
  const result = await kvtSendLink(url, {
    referer: page,
    origin: kvtOriginOf(page),
    userAgent: navigator.userAgent,
    withCookies: true,
  });
  await report(result, url);
  return result;
}

chrome.contextMenus.onClicked.addListener((info) => {
  handleMenuClick(info);
});

// The last part of a path the browser chose ("Downloads/report.pdf" gives "report.pdf").
function baseName(path) {
  return String(path ?? "").split(/[\\/]/).pop();
}

// Whether a download the browser started is one KVT should take, before asking KVT.
async function mayCapture(item) {
  const link = item.finalUrl || item.url || "";
  // A blob: or data: download exists only inside the page; KVT could not fetch it.
  if (!/^https?:/i.test(link)) return false;
  if (item.state !== "in_progress" || item.byExtensionId === chrome.runtime.id) return false;
  const settings = await kvtGetCaptureSettings();
  if (!settings.captureEnabled) return false;
  // Small downloads, and those whose size the server does not tell, stay in the browser.
  const size = item.totalBytes > 0 ? item.totalBytes : item.fileSize;
  if (!(size > 0) || size < settings.captureMinBytes) return false;
  if (kvtOnSites(link, settings.neverCapture) || kvtOnSites(item.referrer, settings.neverCapture))
    return false;
  // Programs stay with the browser, whose checks of them then apply, unless the user hands
  // them over too.
  if (!settings.capturePrograms && (kvtIsProgram(item.filename) || kvtIsProgram(new URL(link).pathname)))
    return false;
  const port = await kvtGetPort();
  return !kvtIsBridgeAddress(link, port) && !kvtIsBridgeAddress(item.referrer, port);
}

// Hands a download the browser started to KVT, then cancels the browser's own (which removes
// its partial file). KVT's native host starts KVT when it is not running; over the bridge KVT
// must be running already. Answers whether KVT took it; when KVT does not answer or refuses,
// the browser keeps its download.
async function captureDownload(item) {
  if (!(await mayCapture(item))) return false;
  const way = await kvtChannel();
  if (way.channel === "bridge" && !way.running) return false;
  const link = item.finalUrl || item.url;
  const result = await kvtSendLink(link, {
    fileName: baseName(item.filename),
    referer: item.referrer || "",
    origin: kvtOriginOf(item.referrer),
    userAgent: navigator.userAgent,
    withCookies: true,
  }, way);
  if (!result.ok) return false;
  try {
    await chrome.downloads.cancel(item.id);
    await chrome.downloads.erase({ id: item.id });
  } catch (error) {
    // It ended meanwhile; KVT has its own copy coming.
  }
  await report(result, link);
  return true;
}

// The browser waits for the name until suggest() is called, so the download stays unfinished
// while KVT is asked; once KVT took it, it is cancelled instead.
chrome.downloads.onDeterminingFilename.addListener((item, suggest) => {
  captureDownload(item).then(
    (taken) => {
      if (!taken) suggest();
    },
    () => suggest(),
  );
  return true;
});
