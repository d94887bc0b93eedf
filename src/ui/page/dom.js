// The page's elements and the small ways it writes to them.

const byId = (id) => document.getElementById(id);

export const ui = {
  tabs: Array.from(document.querySelectorAll(".tab[data-tab]")),
  panels: Array.from(document.querySelectorAll(".tab-panel[data-panel]")),
  watchStatus: byId("watch-status"),
  waitSummary: byId("wait-summary"),
  folderCount: byId("folder-count"),
  waitTime: byId("wait-time"),
  autoWatch: byId("auto-watch"),
  launchAtLogin: byId("launch-at-login"),
  folderList: byId("folder-list"),
  chooseFolder: byId("choose-folder"),
  removeSelectedFolder: byId("remove-selected-folder"),
  selectedFolder: byId("selected-folder"),
  selectedFolderEnabled: byId("selected-folder-enabled"),
  selectedFolderRecursive: byId("selected-folder-recursive"),
  defaultRecursive: byId("default-recursive"),
  message: byId("message"),
  undoRemove: byId("undo-remove"),
  batchProgress: byId("batch-progress"),
  progressTitle: byId("progress-title"),
  progressCount: byId("progress-count"),
  progressBar: byId("progress-bar"),
  progressDetail: byId("progress-detail"),
  scanFolder: byId("scan-folder"),
  normalizeFolder: byId("normalize-folder"),
  resultBox: document.querySelector(".result-box"),
  resultHeading: byId("result-heading"),
  resultSummary: byId("result-summary"),
  targets: byId("targets"),
  refreshLogs: byId("refresh-logs"),
  logs: byId("logs"),
  appVersion: byId("app-version"),
  appDataDir: byId("app-data-dir"),
  settingsPath: byId("settings-path"),
  logPath: byId("log-path"),
  launchState: byId("launch-state"),
  websiteLink: byId("website-link"),
  updateState: byId("update-state"),
  checkUpdate: byId("check-update"),
  updateProgress: byId("update-progress"),
  updateProgressBar: byId("update-progress-bar"),
  updateProgressDetail: byId("update-progress-detail"),
  windowMenuArea: byId("window-menu-area"),
  windowMenuButton: byId("window-menu-button"),
  windowMenu: byId("window-menu"),
  menuScanNow: byId("menu-scan-now"),
  menuQuit: byId("menu-quit"),
};

// Told whenever what the window shows changes (the tab, the message, the selected folder, the
// update line), so that the core keeps the window's state for the next page.
let viewChanged = () => {};

export function onViewChange(listener) {
  viewChanged = listener;
}

export function noteViewChange() {
  viewChanged();
}

export function elementById(id) {
  return byId(id);
}

export function setText(element, text, tooltip) {
  element.textContent = text;
  if (tooltip === undefined) {
    element.removeAttribute("title");
  } else {
    element.title = tooltip;
  }
}

export function setErrorState(element, failed) {
  element.classList.toggle("is-error", failed);
}

// Errors are announced at once and drawn as errors; other messages wait their turn.
export function setMessage(text, { error = false } = {}) {
  ui.message.setAttribute("role", error ? "alert" : "status");
  ui.message.classList.toggle("is-error", error);
  ui.message.textContent = text;
  viewChanged();
}

export const TAB_NAMES = ["general", "folders", "logs", "about"];

export function showTab(name) {
  for (const tab of ui.tabs) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle("active", active);
    tab.setAttribute("aria-selected", String(active));
    tab.tabIndex = active ? 0 : -1;
  }
  for (const panel of ui.panels) panel.classList.toggle("active", panel.dataset.panel === name);
  viewChanged();
}

export function activeTab() {
  return ui.tabs.find((tab) => tab.classList.contains("active"))?.dataset.tab ?? "general";
}
