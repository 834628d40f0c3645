// The extension's service worker: the "Download with KVT" context-menu entry.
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

// The link under the pointer, else the image, video or audio it was opened on.
async function handleMenuClick(info) {
  if (info.menuItemId !== MENU_ID) return null;
  const url = info.linkUrl || info.srcUrl || "";
  const result = await kvtSendLink(url);
  await report(result, url);
  return result;
}

chrome.contextMenus.onClicked.addListener((info) => {
  handleMenuClick(info);
});
