// What the page holds between calls: the settings as last stored, the selected folder, its last
// plan, and whether a run is under way.

export function defaultSettings() {
  return {
    watchFolders: [],
    autoWatchEnabled: false,
    launchAtLogin: false,
    stabilizationWaitMs: 3000,
    defaultRecursive: true,
  };
}

export function normalizeSettings(record) {
  const next = { ...defaultSettings(), ...(record && typeof record === "object" ? record : {}) };
  if (!Array.isArray(next.watchFolders)) next.watchFolders = [];
  return next;
}

export const page = {
  settings: defaultSettings(),
  settingsBase: null,  // the settings as the core last gave them, before the page's changes
  folderPath: "",
  lastTargets: [],
  busy: false,
  // Saved folders the core could not read when asked last, by path: the text their row shows.
  folderProblems: new Map(),
};

export function currentFolder() {
  return page.settings.watchFolders.find((folder) => folder && folder.path === page.folderPath) ?? null;
}

export function currentRecursive() {
  const folder = currentFolder();
  return folder ? folder.recursive : page.settings.defaultRecursive;
}

export function selectedFolderIndex() {
  return page.settings.watchFolders.findIndex((folder) => folder && folder.path === page.folderPath);
}

export function isSaved(path) {
  return page.settings.watchFolders.some((folder) => folder && folder.path === path);
}

// Saving switches the watcher only when automatic watching is on.
export function switchesWatch() {
  return page.settings.autoWatchEnabled === true;
}
