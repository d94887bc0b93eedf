// The About tab: the app's facts, the web site, and updates.

import { bridge } from "./bridge.js";
import { noteViewChange, setErrorState, setText, ui } from "./dom.js";
import { errorText, toNumber } from "./text.js";

const UPDATE_DOWNLOAD_EVENT = "update-download";

export async function loadAppInfo() {
  const info = (await bridge.invoke("app_info")) ?? {};
  ui.appVersion.textContent = `Version ${info.version}`;
  setText(ui.appDataDir, String(info.appDataDir ?? ""), String(info.appDataDir ?? ""));
  setText(ui.settingsPath, String(info.settingsPath ?? ""), String(info.settingsPath ?? ""));
  setText(ui.logPath, String(info.logPath ?? ""), String(info.logPath ?? ""));
  ui.launchState.textContent = info.launchAtLogin === true ? "켜짐" : "꺼짐";
  // The address open_website opens, so the page never shows another one.
  const website = typeof info.website === "string" ? info.website : "";
  ui.websiteLink.textContent = website;
  ui.websiteLink.setAttribute("href", website);
}

function updateUnavailable() {
  setText(ui.updateState, "사용할 수 없음", "업데이트 플러그인을 불러오지 못했습니다.");
  noteViewChange();
}

function textView(element) {
  return { text: element.textContent, tooltip: element.getAttribute("title"), error: element.classList.contains("is-error") };
}

function applyTextView(element, view) {
  if (!view || typeof view.text !== "string") return;
  setText(element, view.text, typeof view.tooltip === "string" ? view.tooltip : undefined);
  setErrorState(element, view.error === true);
}

// The update line as drawn, for the window's state; a new page draws it again from that.
export function updateView() {
  return { state: textView(ui.updateState), detail: textView(ui.updateProgressDetail), detailShown: !ui.updateProgress.hidden };
}

export function applyUpdateView(view) {
  if (!view || typeof view !== "object") return;
  applyTextView(ui.updateState, view.state);
  applyTextView(ui.updateProgressDetail, view.detail);
  if (view.detailShown === true) ui.updateProgress.hidden = false;
}

// The package manager that updates a copy the system manages ("" when none installed it), or
// null when the app updates itself.
function systemManager(updater) {
  return updater && typeof updater.managedBy === "string" ? updater.managedBy : null;
}

function systemManagedTooltip(manager) {
  return manager
    ? `패키지 관리자(${manager})로 업데이트합니다.`
    : "이 복사본은 설치한 방법(관리자)으로 업데이트합니다.";
}

export function showSystemManaged() {
  const manager = systemManager(bridge.updater());
  if (manager !== null) setText(ui.updateState, "시스템 패키지로 관리됨", systemManagedTooltip(manager));
}

function showUpdateProgress(label, done, total) {
  const count = Math.max(1, toNumber(total) || 1);
  const completed = Math.min(Math.max(toNumber(done), 0), count);
  ui.updateProgress.hidden = false;
  ui.updateProgressBar.max = count;
  ui.updateProgressBar.value = completed;
  setText(ui.updateProgressDetail, label, label);
}

function hideUpdateProgress() {
  ui.updateProgress.hidden = true;
  ui.updateProgressBar.max = 1;
  ui.updateProgressBar.value = 0;
  setText(ui.updateProgressDetail, "대기 중");
}

function downloadProgressHandler() {
  let downloaded = 0;
  let expected = 0;
  return (progress) => {
    const data = (progress && progress.data) || {};
    switch (progress && progress.event) {
      case "Started":
        downloaded = 0;
        expected = toNumber(data.contentLength);
        showUpdateProgress("다운로드 중", 0, expected || 1);
        break;
      case "Progress":
        downloaded += toNumber(data.chunkLength);
        showUpdateProgress("다운로드 중", downloaded, expected || downloaded || 1);
        break;
      case "Finished": {
        const size = expected || downloaded || 1;
        showUpdateProgress("설치 중", size, size);
        break;
      }
      default:
        break;
    }
  };
}

// The download's progress arrives as "update-download" events while the install is asked for.
async function downloadAndInstall(update) {
  const onProgress = downloadProgressHandler();
  const stopListening = await bridge.listen(UPDATE_DOWNLOAD_EVENT, (event) => onProgress(event && event.payload));
  try {
    await update.downloadAndInstall();
  } finally {
    if (typeof stopListening === "function") stopListening();
  }
}

export async function checkForUpdates() {
  const updater = bridge.updater();
  if (!updater) {
    updateUnavailable();
    return;
  }
  ui.checkUpdate.disabled = true;
  setErrorState(ui.updateState, false);
  setErrorState(ui.updateProgressDetail, false);
  setText(ui.updateState, "확인 중");
  hideUpdateProgress();
  try {
    const update = await updater.check();
    if (!update) {
      setText(ui.updateState, "최신 버전");
      return;
    }
    const manager = systemManager(updater);
    if (manager !== null) {
      setText(ui.updateState, `새 버전 ${update.version}`, systemManagedTooltip(manager));
      return;
    }
    setText(ui.updateState, `새 버전 ${update.version}`);
    showUpdateProgress("다운로드 준비 중", 0, 1);
    await downloadAndInstall(update);
    setText(ui.updateState, "재시작 중");
    await bridge.invoke("restart_app");
  } catch (error) {
    const text = errorText(error);
    const message = text.includes("platforms") ? "배포 파일 확인 필요" : "업데이트 정보를 확인할 수 없습니다.";
    setText(ui.updateState, "확인 실패", text);
    setText(ui.updateProgressDetail, message, text);
    setErrorState(ui.updateState, true);
    setErrorState(ui.updateProgressDetail, true);
    ui.updateProgress.hidden = false;
  } finally {
    ui.checkUpdate.disabled = false;
    noteViewChange();
  }
}

export async function openWebsite(event) {
  event.preventDefault();
  setErrorState(ui.updateState, false);
  try {
    await bridge.invoke("open_website");
  } catch (error) {
    setText(ui.updateState, "웹사이트 열기 실패", errorText(error));
    setErrorState(ui.updateState, true);
    noteViewChange();
  }
}
