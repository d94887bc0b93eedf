// The settings page: keeps its controls in step with the stored settings and drives the core
// through the bridge object that the application (or a test) provides as window.daongyeol.

import { checkForUpdates, loadAppInfo, openWebsite, showSystemManaged } from "./page/about.js";
import { bridge } from "./page/bridge.js";
import { showTab, TAB_NAMES, ui } from "./page/dom.js";
import { chooseFolders, removeSelectedFolder, undoRemoveFolder } from "./page/folder_edits.js";
import { attachFolderList, refreshFolderStates } from "./page/folder_list.js";
import { renderProgressEvent } from "./page/progress.js";
import { loadRecentLogs, showMoreRows, showMoreRowsNearEnd } from "./page/results.js";
import {
  normalizeSelectedFolder,
  onManualResults,
  onSkippedFolders,
  onWatcherResults,
  scanSelectedFolder,
} from "./page/runs.js";
import { attachSettingControls, loadSettings, refreshWatchStatus, reloadSettings } from "./page/settings.js";
import { reportUnhandled } from "./page/text.js";
import { attachWindowMenu } from "./page/window_menu.js";
import { restoreWindowState } from "./page/window_state.js";

// A tab chosen by the user; the folder list is checked whenever it is shown.
function openTab(name) {
  showTab(name);
  if (name === "folders") refreshFolderStates();
}

// Arrows, Home and End move between the tabs and show the tab they reach.
function onTabKey(event) {
  const index = ui.tabs.indexOf(event.currentTarget);
  const last = ui.tabs.length - 1;
  const target = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: last }[event.key];
  if (target === undefined) return;
  event.preventDefault();
  const tab = ui.tabs[(target + ui.tabs.length) % ui.tabs.length];
  openTab(tab.dataset.tab);
  tab.focus();
}

// Ctrl+1 … Ctrl+4 show the tabs in their order.
function onWindowKey(event) {
  if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
  const position = ["1", "2", "3", "4"].indexOf(event.key);
  if (position < 0) return;
  event.preventDefault();
  openTab(TAB_NAMES[position]);
}

function attachHandlers() {
  for (const tab of ui.tabs) {
    tab.addEventListener("click", () => openTab(tab.dataset.tab));
    tab.addEventListener("keydown", onTabKey);
  }
  document.addEventListener("keydown", onWindowKey);
  attachFolderList(() => removeSelectedFolder().catch(reportUnhandled));
  attachSettingControls();
  ui.undoRemove.addEventListener("click", () => undoRemoveFolder().catch(reportUnhandled));
  ui.targets.addEventListener("scroll", showMoreRowsNearEnd, { passive: true });
  ui.targets.addEventListener("click", (event) => {
    if (event.target instanceof Element && event.target.closest(".more-button")) {
      showMoreRows();
      ui.targets.focus();
    }
  });
  ui.chooseFolder.addEventListener("click", () => chooseFolders().catch(reportUnhandled));
  ui.removeSelectedFolder.addEventListener("click", () => removeSelectedFolder().catch(reportUnhandled));
  ui.scanFolder.addEventListener("click", () => scanSelectedFolder());
  ui.normalizeFolder.addEventListener("click", () => normalizeSelectedFolder());
  ui.refreshLogs.addEventListener("click", () => loadRecentLogs().catch(reportUnhandled));
  ui.websiteLink.addEventListener("click", (event) => openWebsite(event));
  ui.checkUpdate.addEventListener("click", () => checkForUpdates());
  attachWindowMenu();
}

async function init() {
  showSystemManaged();
  await loadSettings();
  await loadAppInfo();
  await refreshWatchStatus();
  await loadRecentLogs();
  await bridge.listen("watcher-results", (event) => onWatcherResults(event).catch(reportUnhandled));
  await bridge.listen("manual-results", (event) => onManualResults(event).catch(reportUnhandled));
  await bridge.listen("skipped-folders", onSkippedFolders);
  await bridge.listen("normalize-progress", (event) => renderProgressEvent(event && event.payload));
  await bridge.listen("settings-changed", () => reloadSettings().catch(reportUnhandled));
  // Last, once the events are heard: whatever happened before is in the state.
  await restoreWindowState(openTab);
}

attachHandlers();
init().catch(reportUnhandled);
