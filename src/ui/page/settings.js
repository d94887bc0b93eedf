// The stored settings: shown in the controls, saved when a control changes, and reloaded when
// another process changed them.

import { loadAppInfo } from "./about.js";
import { bridge } from "./bridge.js";
import { ui } from "./dom.js";
import { renderFolderList, renderSelectedFolderControls } from "./folder_list.js";
import { currentFolder, normalizeSettings, page, switchesWatch } from "./state.js";
import { reportUnhandled, toNumber } from "./text.js";

export function applySettingsToUi() {
  page.settings = normalizeSettings(page.settings);
  const { settings } = page;
  const folders = settings.watchFolders;

  ui.waitTime.value = String(settings.stabilizationWaitMs);
  ui.defaultRecursive.checked = Boolean(settings.defaultRecursive);
  ui.autoWatch.checked = Boolean(settings.autoWatchEnabled);
  ui.launchAtLogin.checked = Boolean(settings.launchAtLogin);
  ui.waitSummary.textContent = `${toNumber(settings.stabilizationWaitMs) / 1000}초`;
  ui.folderCount.textContent = `${folders.length}개`;

  const firstPath = folders.length > 0 && folders[0] ? String(folders[0].path ?? "") : "";
  if (page.folderPath === "" && folders.length > 0) {
    page.folderPath = firstPath;
  } else if (page.folderPath !== "" && currentFolder() === null) {
    page.folderPath = firstPath;
  }

  renderFolderList();
  renderSelectedFolderControls();
}

function renderWatchStatus(status) {
  if (status && status.running === true) {
    ui.watchStatus.textContent = `자동 감시 중 (${status.folderCount}개)`;
  } else {
    ui.watchStatus.textContent = page.settings.autoWatchEnabled === true ? "감시할 폴더 없음" : "수동 검사 우선";
  }
}

export async function refreshWatchStatus() {
  renderWatchStatus(await bridge.invoke("auto_watch_status"));
}

// Takes the record the core gave as the page's settings, and keeps a copy of it as read: a save
// sends both, so that the core applies only the page's changes to what is stored by then.
function adoptStored(stored) {
  page.settings = stored;
  page.settingsBase = JSON.parse(JSON.stringify(normalizeSettings(stored)));
}

export async function loadSettings() {
  adoptStored(await bridge.invoke("load_settings"));
  applySettingsToUi();
}

// Another process changed the settings file: show what is stored now.
export async function reloadSettings() {
  await loadSettings();
  await refreshWatchStatus();
}

async function syncAutoWatch() {
  const command = page.settings.autoWatchEnabled === true ? "start_auto_watch" : "stop_auto_watch";
  renderWatchStatus(await bridge.invoke(command));
}

export async function saveCurrentSettings(switchWatch = false) {
  const args = { settings: page.settings };
  if (page.settingsBase) args.base = page.settingsBase;
  adoptStored(await bridge.invoke("save_settings", args));
  applySettingsToUi();
  await loadAppInfo();
  if (switchWatch) {
    await syncAutoWatch();
  } else {
    await refreshWatchStatus();
  }
}

// `change` copies the control's value into the settings (false: nothing to save); `switchWatch`
// says whether saving switches the watcher.
function onSettingChanged(control, change, switchWatch) {
  control.addEventListener("change", () => {
    if (change(control) === false) return;
    saveCurrentSettings(switchWatch()).catch(reportUnhandled);
  });
}

export function attachSettingControls() {
  const never = () => false;
  onSettingChanged(ui.waitTime, (select) => {
    page.settings.stabilizationWaitMs = Number(select.value);
  }, never);
  onSettingChanged(ui.defaultRecursive, (box) => {
    page.settings.defaultRecursive = box.checked;
  }, never);
  onSettingChanged(ui.selectedFolderEnabled, (box) => {
    const folder = currentFolder();
    if (!folder) return false;
    folder.enabled = box.checked;
  }, switchesWatch);
  onSettingChanged(ui.selectedFolderRecursive, (box) => {
    const folder = currentFolder();
    if (!folder) return false;
    folder.recursive = box.checked;
  }, switchesWatch);
  onSettingChanged(ui.autoWatch, (box) => {
    page.settings.autoWatchEnabled = box.checked;
  }, () => true);
  onSettingChanged(ui.launchAtLogin, (box) => {
    page.settings.launchAtLogin = box.checked;
  }, never);
}
