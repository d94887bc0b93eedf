// The settings page: keeps its controls in step with the stored settings and drives the core
// through the bridge object that the application (or a test) provides as window.daongyeol.

// ---------------------------------------------------------------------------------------------
// Bridge: the only way out of the page.
// ---------------------------------------------------------------------------------------------

class Bridge {
  constructor(core) {
    this.core = core;
  }

  invoke(command, args = {}) {
    if (!this.core || typeof this.core.invoke !== "function") {
      return Promise.reject("bridge unavailable");
    }
    return Promise.resolve(this.core.invoke(command, args));
  }

  listen(event, handler) {
    if (!this.core || typeof this.core.listen !== "function") {
      return Promise.reject("bridge unavailable");
    }
    return Promise.resolve(this.core.listen(event, handler));
  }

  openFolderDialog(options) {
    const dialog = this.core && this.core.dialog;
    if (!dialog || typeof dialog.open !== "function") {
      return Promise.reject("bridge unavailable");
    }
    return Promise.resolve(dialog.open(options));
  }

  // The update facility, or null when this build or platform has none.
  updater() {
    const updater = this.core && this.core.updater;
    return updater && typeof updater.check === "function" ? updater : null;
  }
}

const bridge = new Bridge(window.daongyeol);

// ---------------------------------------------------------------------------------------------
// Page state
// ---------------------------------------------------------------------------------------------

const PROGRESS_HIDE_DELAY_MS = 700;
// How long a removed folder can be brought back with "되돌리기".
const UNDO_REMOVE_MS = 8000;
// Long result lists are drawn a page at a time, the next page once the list is scrolled near its end.
const RESULT_PAGE_SIZE = 200;
const RESULT_PAGE_AHEAD_PX = 600;
// Letters typed into the folder list within this time search together.
const TYPE_AHEAD_MS = 700;

function defaultSettings() {
  return {
    watchFolders: [],
    autoWatchEnabled: false,
    launchAtLogin: false,
    stabilizationWaitMs: 3000,
    defaultRecursive: true,
  };
}

let folderPath = "";
let lastTargets = [];
let settings = defaultSettings();
let progressHideTimer = null;
let busy = false;
// The folder removed last, while it can still be brought back: { entry, index, timer }.
let removedFolder = null;
// Saved folders the core could not read when asked last, by path: the text their row shows.
const folderProblems = new Map();
// The rows of the result list and how many of them are drawn.
let resultRows = { items: [], render: () => "", shown: 0 };
let typeAhead = { text: "", timer: null };

const byId = (id) => document.getElementById(id);

const ui = {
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
};

// ---------------------------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------------------------

function escapeHtml(value) {
  return String(value ?? "")
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#039;");
}

function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

function toNumber(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function hasText(value) {
  return value !== undefined && value !== null && String(value) !== "";
}

function setText(element, text, tooltip) {
  element.textContent = text;
  if (tooltip === undefined) {
    element.removeAttribute("title");
  } else {
    element.title = tooltip;
  }
}

function statusLabel(status) {
  switch (status) {
    case "success":
      return "성공";
    case "collision":
      return "충돌 처리";
    case "failed":
      return "실패";
    case "dry-run":
      return "검사";
    case undefined:
    case null:
      return "처리";
    default:
      return String(status);
  }
}

function lastPathComponent(path) {
  const trimmed = String(path ?? "").replace(/\/+$/, "");
  const pieces = trimmed.split("/");
  return pieces[pieces.length - 1] || trimmed;
}

function normalizeSettings(record) {
  const next = { ...defaultSettings(), ...(record && typeof record === "object" ? record : {}) };
  if (!Array.isArray(next.watchFolders)) next.watchFolders = [];
  return next;
}

function normalizeDialogSelection(answer) {
  if (answer === null || answer === undefined) return [];
  if (Array.isArray(answer)) return answer;
  return [answer];
}

function currentFolder() {
  return settings.watchFolders.find((folder) => folder && folder.path === folderPath) ?? null;
}

function currentRecursive() {
  const folder = currentFolder();
  return folder ? folder.recursive : settings.defaultRecursive;
}

// Errors are announced at once and drawn as errors; other messages wait their turn.
function setMessage(text, { error = false } = {}) {
  ui.message.setAttribute("role", error ? "alert" : "status");
  ui.message.classList.toggle("is-error", error);
  ui.message.textContent = text;
}

function setErrorState(element, failed) {
  element.classList.toggle("is-error", failed);
}

// The problem an error text names about the folder `path` itself (not one of its subfolders), as
// the folder list shows it.
function folderProblem(path, error) {
  const text = errorText(error);
  const match = /\(os error (\d+)\)\s*$/.exec(text);
  if (!match || !text.includes(`${path}: `)) return null;
  switch (match[1]) {
    case "2":
    case "20":
      return "찾을 수 없음";
    case "13":
    case "1":
      return "읽을 수 없음";
    default:
      return null;
  }
}

function trimTrailingSlashes(path) {
  const trimmed = String(path ?? "").replace(/\/+$/, "");
  return trimmed === "" && String(path ?? "").startsWith("/") ? "/" : trimmed;
}

function parentOf(path) {
  const trimmed = trimTrailingSlashes(path);
  const cut = trimmed.lastIndexOf("/");
  if (cut < 0) return "";
  return cut === 0 ? "/" : trimmed.slice(0, cut);
}

// Where an entry's folder lies below the selected folder (or below the saved folder that holds
// it): "" for the folder itself, the full path when no saved folder holds it.
function relativeFolder(parent) {
  const full = trimTrailingSlashes(parent);
  const bases = [folderPath, ...settings.watchFolders.map((entry) => entry && entry.path)]
    .filter((base) => typeof base === "string" && base !== "")
    .map(trimTrailingSlashes);
  for (const base of bases) {
    if (full === base) return "";
    const prefix = base === "/" ? "/" : `${base}/`;
    if (full.startsWith(prefix)) return full.slice(prefix.length);
  }
  return full;
}

// True when the composed form of `original` is `final`: the change is only the normalisation.
function onlyComposes(original, final) {
  const from = String(original ?? "");
  return from !== "" && from !== from.normalize("NFC") && from.normalize("NFC") === String(final ?? "");
}

function composes(original) {
  const from = String(original ?? "");
  return from !== from.normalize("NFC");
}

// ---------------------------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------------------------

function applySettingsToUi() {
  settings = normalizeSettings(settings);
  const folders = settings.watchFolders;

  ui.waitTime.value = String(settings.stabilizationWaitMs);
  ui.defaultRecursive.checked = Boolean(settings.defaultRecursive);
  ui.autoWatch.checked = Boolean(settings.autoWatchEnabled);
  ui.launchAtLogin.checked = Boolean(settings.launchAtLogin);
  ui.waitSummary.textContent = `${toNumber(settings.stabilizationWaitMs) / 1000}초`;
  ui.folderCount.textContent = `${folders.length}개`;

  const firstPath = folders.length > 0 && folders[0] ? String(folders[0].path ?? "") : "";
  if (folderPath === "" && folders.length > 0) {
    folderPath = firstPath;
  } else if (folderPath !== "" && currentFolder() === null) {
    folderPath = firstPath;
  }

  renderFolderList();
  renderSelectedFolderControls();
}

// Filler rows only draw the table's stripes; assistive technology skips them.
function emptyRows(count) {
  return '<li class="empty-row" role="presentation" aria-hidden="true"></li>'.repeat(count);
}

function folderOptionId(index) {
  return `folder-option-${index}`;
}

// The saved folders as a listbox: one tab stop, the selection moved by arrows, Home/End and
// typed letters, the selected row named to assistive technology as the active option.
function renderFolderList() {
  const folders = settings.watchFolders;
  if (folders.length === 0) {
    ui.folderList.innerHTML = emptyRows(5);
    ui.folderList.removeAttribute("aria-activedescendant");
    return;
  }
  let selectedIndex = -1;
  const rows = folders.map((folder, index) => {
    const entry = folder ?? {};
    const selected = entry.path === folderPath;
    const problem = folderProblems.get(String(entry.path ?? "")) ?? null;
    const classes = ["folder-row", entry.enabled ? "is-enabled" : "is-disabled"];
    if (selected) {
      classes.push("is-selected");
      selectedIndex = index;
    }
    if (problem) classes.push("is-missing");
    const problemBadge = problem ? `<span class="folder-problem">${escapeHtml(problem)}</span>` : "";
    return (
      `<li class="${classes.join(" ")}" data-index="${index}" id="${folderOptionId(index)}" role="option"` +
      ` aria-selected="${selected}">` +
      `<div class="folder-main">` +
      `<span class="folder-name">${escapeHtml(lastPathComponent(entry.path))}</span>` +
      `<span class="folder-meta">${escapeHtml(entry.path)}</span>` +
      `<span class="folder-badges">` +
      `<span class="badge">${escapeHtml(entry.enabled ? "감시 켬" : "감시 끔")}</span>` +
      `<span class="badge">${escapeHtml(entry.recursive ? "하위 폴더 포함" : "현재 폴더만")}</span>` +
      `</span>${problemBadge}</div></li>`
    );
  });
  ui.folderList.innerHTML = rows.join("") + emptyRows(Math.max(0, 3 - folders.length));
  if (selectedIndex >= 0) {
    ui.folderList.setAttribute("aria-activedescendant", folderOptionId(selectedIndex));
    const row = byId(folderOptionId(selectedIndex));
    if (row && document.activeElement === ui.folderList) row.scrollIntoView({ block: "nearest" });
  } else {
    ui.folderList.removeAttribute("aria-activedescendant");
  }
}

// While busy, the controls that start work or change settings stay disabled whatever the selection.
function renderSelectedFolderControls() {
  const folder = currentFolder();
  if (folder) {
    setText(ui.selectedFolder, String(folder.path), String(folder.path));
  } else {
    setText(ui.selectedFolder, "선택된 폴더가 없습니다.");
  }
  ui.selectedFolderEnabled.checked = Boolean(folder && folder.enabled);
  ui.selectedFolderRecursive.checked = Boolean(folder && folder.recursive);
  const unavailable = folder === null || busy;
  ui.selectedFolderEnabled.disabled = unavailable;
  ui.selectedFolderRecursive.disabled = unavailable;
  ui.removeSelectedFolder.disabled = unavailable;
  ui.scanFolder.disabled = unavailable;
  if (folder === null) ui.normalizeFolder.disabled = true;
  ui.undoRemove.disabled = busy;
}

function renderWatchStatus(status) {
  if (status && status.running === true) {
    ui.watchStatus.textContent = `자동 감시 중 (${status.folderCount}개)`;
  } else {
    ui.watchStatus.textContent = settings.autoWatchEnabled === true ? "감시할 폴더 없음" : "수동 검사 우선";
  }
}

function showResultBox() {
  ui.resultBox.classList.add("visible");
}

function hideResultBox() {
  ui.resultBox.classList.remove("visible");
}

// After a run started here, the results' heading is brought to the top of the panel.
function revealResults() {
  ui.resultHeading.scrollIntoView({ block: "start" });
}

// `entries` stable-sorted by `rank` (lower first), without sorting when all ranks are equal.
function rankedFirst(entries, rank) {
  const groups = new Map();
  for (const entry of entries) {
    const key = rank(entry ?? {});
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(entry);
  }
  return [...groups.keys()].sort((a, b) => a - b).flatMap((key) => groups.get(key));
}

function countText(count) {
  return `${count.toLocaleString("ko-KR")}개`;
}

function setResultSummary(parts) {
  const shown = parts.filter(([, count]) => count > 0).map(([label, count]) => `${label} ${countText(count)}`);
  ui.resultSummary.textContent = shown.join(" · ");
  ui.resultSummary.hidden = shown.length === 0;
}

// The attributes that mark what a row changes: the folder it lies in (relative to the selected
// folder) and a tag when the change is the composition of a decomposed name.
// `changes` is false for an entry that kept its name (a failed attempt).
function rowMarks(parent, original, final, changes = true) {
  const folder = relativeFolder(parent);
  const where = folder === "" ? "" : ` data-folder="${escapeHtml(folder)}"`;
  const tag = changes && composes(original) ? ` data-tag="NFD→NFC"` : "";
  const renamed = changes && hasText(final) && !onlyComposes(original, final) ? " is-renamed" : "";
  return { attributes: `${where}${tag}`, renamed };
}

function showRows(items, render, emptyText) {
  ui.targets.scrollTop = 0;
  if (items.length === 0) {
    resultRows = { items: [], render, shown: 0 };
    ui.targets.innerHTML = `<li>${escapeHtml(emptyText)}</li>`;
    return;
  }
  resultRows = { items, render, shown: 0 };
  ui.targets.innerHTML = "";
  showMoreRows();
}

function showMoreRows() {
  const { items, render, shown } = resultRows;
  if (shown >= items.length) return;
  const next = Math.min(items.length, shown + RESULT_PAGE_SIZE);
  ui.targets.querySelector(":scope > .more-row")?.remove();
  const rest = items.length - next;
  const more =
    rest > 0
      ? `<li class="more-row"><button type="button" class="more-button">${escapeHtml(
          `${countText(rest)} 더 보기`,
        )}</button></li>`
      : "";
  ui.targets.insertAdjacentHTML("beforeend", items.slice(shown, next).map(render).join("") + more);
  resultRows.shown = next;
}

function showMoreRowsNearEnd() {
  const list = ui.targets;
  if (list.scrollHeight - list.scrollTop - list.clientHeight < RESULT_PAGE_AHEAD_PX) showMoreRows();
}

function renderTarget(target) {
  const entry = target ?? {};
  const collision = entry.collision === true;
  const label = collision ? "충돌 처리" : "변환 예정";
  const marks = rowMarks(entry.parentPath, entry.originalName, entry.finalName);
  const classes = `target-row${collision ? " is-collision" : ""}${marks.renamed}`;
  return (
    `<li class="${classes}"${marks.attributes}>` +
    `${escapeHtml(label)}: ${escapeHtml(entry.originalName)} → ${escapeHtml(entry.finalName)}</li>`
  );
}

const RESULT_RANK = { failed: 0, collision: 1 };

function renderResult(result) {
  const entry = result ?? {};
  const reason = hasText(entry.reason) ? ` (${escapeHtml(entry.reason)})` : "";
  const failed = entry.status === "failed";
  const marks = rowMarks(parentOf(entry.originalPath), entry.originalName, entry.finalName, !failed);
  const state = failed ? " is-failed" : entry.status === "collision" ? " is-collision" : "";
  return (
    `<li class="target-row${state}${marks.renamed}"${marks.attributes}>` +
    `${escapeHtml(statusLabel(entry.status))}: ${escapeHtml(entry.originalName)}` +
    ` → ${escapeHtml(entry.finalName)}${reason}</li>`
  );
}

// Planned renames, collisions first, so that the few that get another name are seen.
function renderTargets(targets) {
  const collisions = targets.filter((target) => target && target.collision === true).length;
  setResultSummary([
    ["충돌 처리", collisions],
    ["변환 예정", targets.length - collisions],
  ]);
  const ordered = collisions > 0 ? rankedFirst(targets, (entry) => (entry.collision === true ? 0 : 1)) : targets;
  showRows(ordered, renderTarget, "정리할 항목이 없습니다.");
}

// Outcomes, failures first and then collisions.
function renderResults(results) {
  showResultBox();
  const counts = { success: 0, collision: 0, failed: 0 };
  for (const result of results) {
    const status = result && result.status;
    if (Object.prototype.hasOwnProperty.call(counts, status)) counts[status] += 1;
  }
  setResultSummary([
    [statusLabel("failed"), counts.failed],
    [statusLabel("collision"), counts.collision],
    [statusLabel("success"), counts.success],
  ]);
  const ordered = rankedFirst(results, (entry) => RESULT_RANK[entry.status] ?? 2);
  showRows(ordered, renderResult, "처리한 항목이 없습니다.");
}

function renderLogs(entries) {
  if (entries.length === 0) {
    ui.logs.innerHTML = "<li>아직 처리한 파일이 없습니다.</li>";
    return;
  }
  ui.logs.innerHTML = entries
    .map((item) => {
      const entry = item ?? {};
      const moment = new Date(toNumber(entry.timestampMs));
      const time = moment.toLocaleString("ko-KR", {
        month: "numeric",
        day: "numeric",
        hour: "numeric",
        minute: "2-digit",
      });
      const label = statusLabel(entry.status);
      const message = hasText(entry.reason) ? `${label}: ${entry.reason}` : label;
      const change = `${entry.originalName ?? ""} → ${entry.finalName ?? ""}`;
      const tooltip = `${moment.toLocaleString("ko-KR")} · ${message} · ${change}`;
      return (
        `<li class="log-row" title="${escapeHtml(tooltip)}">` +
        `<span class="log-time">${escapeHtml(time)}</span>` +
        `<span class="log-message">${escapeHtml(message)}</span>` +
        `<span class="log-change">${escapeHtml(change)}</span></li>`
      );
    })
    .join("");
}

function showTab(name) {
  for (const tab of ui.tabs) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle("active", active);
    tab.setAttribute("aria-selected", String(active));
    tab.tabIndex = active ? 0 : -1;
  }
  for (const panel of ui.panels) panel.classList.toggle("active", panel.dataset.panel === name);
}

// ---------------------------------------------------------------------------------------------
// Busy state and batch progress
// ---------------------------------------------------------------------------------------------

function setButtonsDisabled(disabled) {
  busy = disabled;
  const workControls = [
    ui.chooseFolder,
    ui.scanFolder,
    ui.normalizeFolder,
    ui.waitTime,
    ui.defaultRecursive,
    ui.autoWatch,
    ui.launchAtLogin,
  ];
  for (const control of workControls) control.disabled = disabled;
  if (!disabled) ui.normalizeFolder.disabled = lastTargets.length === 0;
  const folderControls = [ui.removeSelectedFolder, ui.selectedFolderEnabled, ui.selectedFolderRecursive];
  for (const control of folderControls) control.disabled = disabled || folderPath === "";
  ui.undoRemove.disabled = disabled;
}

async function runWithBusyState(button, busyText, work) {
  const originalText = button.textContent;
  const folderPathOfRun = folderPath;
  setButtonsDisabled(true);
  button.textContent = busyText;
  try {
    await work();
  } catch (error) {
    setMessage(`오류: ${errorText(error)}`, { error: true });
    markFolderProblem(folderPathOfRun, error);
  } finally {
    button.textContent = originalText;
    setButtonsDisabled(false);
    ui.scanFolder.disabled = folderPath === "";
    ui.normalizeFolder.disabled = lastTargets.length === 0;
    renderSelectedFolderControls();
  }
}

function cancelProgressHide() {
  if (progressHideTimer !== null) {
    clearTimeout(progressHideTimer);
    progressHideTimer = null;
  }
}

function showProgress(title, done, total) {
  cancelProgressHide();
  const count = Math.max(0, toNumber(total));
  const completed = Math.min(Math.max(toNumber(done), 0), count);
  ui.batchProgress.hidden = false;
  ui.progressTitle.textContent = title;
  ui.progressCount.textContent = `${completed} / ${count}`;
  ui.progressBar.max = Math.max(count, 1);
  ui.progressBar.value = count === 0 ? 0 : completed;
}

function hideProgress() {
  cancelProgressHide();
  ui.batchProgress.hidden = true;
  ui.progressTitle.textContent = "정리 중";
  ui.progressCount.textContent = "0 / 0";
  ui.progressBar.max = 1;
  ui.progressBar.value = 0;
  setText(ui.progressDetail, "항목을 준비하고 있습니다.");
}

function hideProgressSoon() {
  cancelProgressHide();
  progressHideTimer = setTimeout(() => {
    progressHideTimer = null;
    hideProgress();
    setButtonsDisabled(false);
    renderSelectedFolderControls();
  }, PROGRESS_HIDE_DELAY_MS);
}

function renderProgressEvent(payload) {
  if (!payload || typeof payload !== "object" || payload.phase === undefined || payload.phase === null) {
    return;
  }
  const total = toNumber(payload.total);
  const completed = toNumber(payload.completed);
  switch (payload.phase) {
    case "started":
      showTab("folders");
      setButtonsDisabled(true);
      showProgress(total === 0 ? "정리할 항목 없음" : "정리 중", completed, total);
      setText(
        ui.progressDetail,
        total === 0 ? "정리할 파일명이나 폴더명이 없습니다." : "항목을 하나씩 확인하고 있습니다.",
      );
      break;
    case "item": {
      showProgress("정리 중", completed, total);
      const label = statusLabel(payload.status);
      const current = payload.currentName ?? "";
      const suffix = hasText(payload.reason) ? ` · ${payload.reason}` : "";
      const detail = hasText(payload.finalName)
        ? `${label}: ${current} → ${payload.finalName}${suffix}`
        : `${label}: ${current}${suffix}`;
      setText(ui.progressDetail, detail, detail);
      break;
    }
    case "completed":
      showProgress("정리 완료", total, total);
      setText(ui.progressDetail, total === 0 ? "정리할 항목이 없습니다." : "모든 항목 처리가 끝났습니다.");
      hideProgressSoon();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Commands and their handlers
// ---------------------------------------------------------------------------------------------

// A run that failed because its folder is gone or unreadable marks the folder's row; a run that
// got through clears the mark.
function markFolderProblem(path, error) {
  const problem = folderProblem(path, error);
  if (!problem || path === "") return;
  folderProblems.set(path, problem);
  renderFolderList();
}

function clearFolderProblem(path) {
  if (folderProblems.delete(path)) renderFolderList();
}

const PROBLEM_TEXTS = { missing: "찾을 수 없음", unreadable: "읽을 수 없음" };

// Asks the core which saved folders are gone or unreadable now. A core without the command leaves
// the marks as they are.
async function refreshFolderStates() {
  let states;
  try {
    states = await bridge.invoke("saved_folder_states");
  } catch {
    return;
  }
  if (!Array.isArray(states)) return;
  folderProblems.clear();
  for (const state of states) {
    const text = state && PROBLEM_TEXTS[state.problem];
    if (text && typeof state.path === "string") folderProblems.set(state.path, text);
  }
  renderFolderList();
}

// A tab chosen by the user; the folder list is checked whenever it is shown.
function openTab(name) {
  showTab(name);
  if (name === "folders") refreshFolderStates();
}

async function loadAppInfo() {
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

async function refreshWatchStatus() {
  renderWatchStatus(await bridge.invoke("auto_watch_status"));
}

// Another process changed the settings file: show what is stored now.
async function reloadSettings() {
  settings = await bridge.invoke("load_settings");
  applySettingsToUi();
  await refreshWatchStatus();
}

async function syncAutoWatch() {
  const command = settings.autoWatchEnabled === true ? "start_auto_watch" : "stop_auto_watch";
  renderWatchStatus(await bridge.invoke(command));
}

async function loadRecentLogs() {
  const entries = await bridge.invoke("recent_logs", { limit: 10 });
  renderLogs(Array.isArray(entries) ? entries : []);
}

async function saveCurrentSettings(switchWatch = false) {
  settings = await bridge.invoke("save_settings", { settings });
  applySettingsToUi();
  await loadAppInfo();
  if (switchWatch) {
    await syncAutoWatch();
  } else {
    await refreshWatchStatus();
  }
}

function switchesWatch() {
  return settings.autoWatchEnabled === true;
}

function selectFolder(path) {
  folderPath = path;
  lastTargets = [];
  setText(ui.selectedFolder, path);
  if (!busy) ui.scanFolder.disabled = false;
  ui.normalizeFolder.disabled = true;
  hideResultBox();
  renderTargets([]);
  renderSelectedFolderControls();
  renderFolderList();
}

// Adds the chosen paths that are not saved yet; returns how many were added and which path to select.
function addWatchFolders(paths) {
  let selectPath = paths[0];
  let added = 0;
  for (const path of paths) {
    if (settings.watchFolders.some((folder) => folder && folder.path === path)) continue;
    settings.watchFolders.push({ path, recursive: settings.defaultRecursive, enabled: true });
    added += 1;
    selectPath = path;
  }
  return { added, selectPath };
}

async function chooseFolders() {
  const answer = await bridge.openFolderDialog({ directory: true, multiple: true, title: "감시할 폴더 추가" });
  const paths = normalizeDialogSelection(answer);
  if (paths.length === 0) return;
  const { added, selectPath } = addWatchFolders(paths);
  selectFolder(selectPath);
  await saveCurrentSettings(switchesWatch());
  setMessage(
    added === 0
      ? "이미 저장된 폴더입니다. 먼저 검사해보세요."
      : `${added}개 폴더를 추가했습니다. 먼저 검사해보세요.`,
  );
}

function forgetRemovedFolder() {
  if (removedFolder) clearTimeout(removedFolder.timer);
  removedFolder = null;
  ui.undoRemove.hidden = true;
}

// A removed folder can be brought back for a few seconds with "되돌리기".
function offerUndo(entry, index) {
  forgetRemovedFolder();
  removedFolder = { entry, index, timer: setTimeout(forgetRemovedFolder, UNDO_REMOVE_MS) };
  ui.undoRemove.hidden = false;
  ui.undoRemove.disabled = busy;
}

async function removeSelectedFolder() {
  if (folderPath === "") return;
  const folders = settings.watchFolders;
  const index = folders.findIndex((folder) => folder && folder.path === folderPath);
  if (index < 0) return;

  const [removed] = folders.splice(index, 1);
  const next = folders.length === 0 ? null : folders[Math.max(0, index - 1)];
  // Selecting also forgets the last scan, hides the result box and disables "지금 정리".
  selectFolder(next ? String(next.path ?? "") : "");
  keepFocusInFolderTable();

  await saveCurrentSettings(switchesWatch());
  setMessage(folderPath !== "" ? "선택한 폴더를 삭제했습니다." : "저장된 폴더가 없습니다.");
  offerUndo(removed, index);
}

// Puts the removed folder back where it stood, with its own options, and selects it.
async function undoRemoveFolder() {
  if (!removedFolder || busy) return;
  const { entry, index } = removedFolder;
  forgetRemovedFolder();
  const folders = settings.watchFolders;
  if (!folders.some((folder) => folder && folder.path === entry.path)) {
    folders.splice(Math.min(index, folders.length), 0, entry);
  }
  selectFolder(String(entry.path ?? ""));
  await saveCurrentSettings(switchesWatch());
  setMessage("삭제한 폴더를 되돌렸습니다.");
  ui.folderList.focus();
}

// A control that became disabled under the keyboard focus hands the focus to the folder list.
function keepFocusInFolderTable() {
  const focused = document.activeElement;
  if (focused instanceof HTMLButtonElement && focused.disabled) ui.folderList.focus();
}

async function scanSelectedFolder() {
  if (folderPath === "") return;
  await runWithBusyState(ui.scanFolder, "검사 중", async () => {
    hideProgress();
    const scanned = folderPath;
    const targets = await bridge.invoke("scan_folder", { path: scanned, recursive: currentRecursive() });
    clearFolderProblem(scanned);
    lastTargets = Array.isArray(targets) ? targets : [];
    showResultBox();
    renderTargets(lastTargets);
    revealResults();
    ui.normalizeFolder.disabled = lastTargets.length === 0;
    setMessage(
      lastTargets.length === 0
        ? "정리할 파일명이나 폴더명이 없습니다."
        : `${lastTargets.length}개 항목을 정리할 수 있습니다.`,
    );
  });
}

async function normalizeSelectedFolder() {
  if (folderPath === "") return;
  await runWithBusyState(ui.normalizeFolder, "정리 중", async () => {
    showProgress("정리 준비 중", 0, lastTargets.length);
    const answer = await bridge.invoke("normalize_folder", {
      path: folderPath,
      recursive: currentRecursive(),
      dryRun: false,
      stabilizationWaitMs: settings.stabilizationWaitMs,
    });
    const results = Array.isArray(answer) ? answer : [];
    renderResults(results);
    revealResults();
    await loadRecentLogs();
    lastTargets = [];
    ui.normalizeFolder.disabled = true;
    setMessage(`${results.length}개 항목 처리 결과를 기록했습니다.`);
    hideProgressSoon();
  });
}

async function onWatcherResults(event) {
  const results = Array.isArray(event && event.payload) ? event.payload : [];
  if (results.length === 0) return;
  renderResults(results);
  showTab("logs");
  setMessage(`자동 감시로 ${results.length}개 항목을 정리했습니다.`);
  await loadRecentLogs();
}

async function onManualResults(event) {
  const results = Array.isArray(event && event.payload) ? event.payload : [];
  renderResults(results);
  showTab("logs");
  setMessage(
    results.length === 0
      ? "즉시 확인할 항목이 없습니다."
      : `즉시 확인 및 변경으로 ${results.length}개 항목을 정리했습니다.`,
  );
  try {
    await loadRecentLogs();
  } finally {
    // The tray pass has ended whatever the log read did; the page must not stay busy.
    setButtonsDisabled(false);
    renderSelectedFolderControls();
    hideProgressSoon();
  }
}

function updateUnavailable() {
  setText(ui.updateState, "사용할 수 없음", "업데이트 플러그인을 불러오지 못했습니다.");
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

async function checkForUpdates() {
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
    setText(ui.updateState, `새 버전 ${update.version}`);
    showUpdateProgress("다운로드 준비 중", 0, 1);
    await update.downloadAndInstall(downloadProgressHandler());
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
  }
}

async function openWebsite(event) {
  event.preventDefault();
  setErrorState(ui.updateState, false);
  try {
    await bridge.invoke("open_website");
  } catch (error) {
    setText(ui.updateState, "웹사이트 열기 실패", errorText(error));
    setErrorState(ui.updateState, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Wiring and start-up
// ---------------------------------------------------------------------------------------------

function onSettingChanged(control, change, switchWatch) {
  control.addEventListener("change", () => {
    if (change(control) === false) return;
    saveCurrentSettings(switchWatch()).catch(reportUnhandled);
  });
}

function reportUnhandled(error) {
  console.error(errorText(error));
}

const TAB_NAMES = ["general", "folders", "logs", "about"];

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

function selectFolderAt(index) {
  const folders = settings.watchFolders;
  if (folders.length === 0) return;
  const folder = folders[Math.min(Math.max(index, 0), folders.length - 1)];
  if (!folder) return;
  const path = String(folder.path ?? "");
  if (path !== folderPath) selectFolder(path);
}

function selectedFolderIndex() {
  return settings.watchFolders.findIndex((folder) => folder && folder.path === folderPath);
}

// The next folder after the selected one whose name starts with the typed letters (composed
// and case-folded alike), the selected one itself included when more letters are typed.
function findTyped(text) {
  const folders = settings.watchFolders;
  const wanted = text.normalize("NFC").toLocaleLowerCase("ko-KR");
  const start = Math.max(0, selectedFolderIndex());
  for (let step = text.length > 1 ? 0 : 1; step <= folders.length; step += 1) {
    const index = (start + step) % folders.length;
    const name = lastPathComponent(folders[index] && folders[index].path).normalize("NFC");
    if (name.toLocaleLowerCase("ko-KR").startsWith(wanted)) return index;
  }
  return -1;
}

function onFolderListKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const current = selectedFolderIndex();
  const moves = { ArrowDown: current + 1, ArrowUp: current - 1, Home: 0, End: settings.watchFolders.length - 1 };
  if (Object.prototype.hasOwnProperty.call(moves, event.key)) {
    event.preventDefault();
    selectFolderAt(current < 0 ? 0 : moves[event.key]);
    return;
  }
  if (event.key === "Delete") {
    event.preventDefault();
    if (!ui.removeSelectedFolder.disabled) removeSelectedFolder().catch(reportUnhandled);
    return;
  }
  if (event.key.length !== 1 || (event.key === " " && typeAhead.text === "")) return;
  event.preventDefault();
  clearTimeout(typeAhead.timer);
  typeAhead.text += event.key;
  typeAhead.timer = setTimeout(() => {
    typeAhead = { text: "", timer: null };
  }, TYPE_AHEAD_MS);
  const found = findTyped(typeAhead.text);
  if (found >= 0) selectFolderAt(found);
}

function attachHandlers() {
  for (const tab of ui.tabs) {
    tab.addEventListener("click", () => openTab(tab.dataset.tab));
    tab.addEventListener("keydown", onTabKey);
  }
  document.addEventListener("keydown", onWindowKey);
  ui.folderList.addEventListener("keydown", onFolderListKey);
  ui.undoRemove.addEventListener("click", () => undoRemoveFolder().catch(reportUnhandled));
  ui.targets.addEventListener("scroll", showMoreRowsNearEnd, { passive: true });
  ui.targets.addEventListener("click", (event) => {
    if (event.target instanceof Element && event.target.closest(".more-button")) {
      showMoreRows();
      ui.targets.focus();
    }
  });

  onSettingChanged(ui.waitTime, (select) => {
    settings.stabilizationWaitMs = Number(select.value);
  }, () => false);
  onSettingChanged(ui.defaultRecursive, (box) => {
    settings.defaultRecursive = box.checked;
  }, () => false);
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
    settings.autoWatchEnabled = box.checked;
  }, () => true);
  onSettingChanged(ui.launchAtLogin, (box) => {
    settings.launchAtLogin = box.checked;
  }, () => false);

  ui.folderList.addEventListener("click", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".folder-row[data-index]") : null;
    if (!row || !ui.folderList.contains(row)) return;
    const folder = settings.watchFolders[Number(row.dataset.index)];
    if (!folder) return;
    selectFolder(String(folder.path ?? ""));
  });
  ui.chooseFolder.addEventListener("click", () => chooseFolders().catch(reportUnhandled));
  ui.removeSelectedFolder.addEventListener("click", () => removeSelectedFolder().catch(reportUnhandled));
  ui.scanFolder.addEventListener("click", () => scanSelectedFolder());
  ui.normalizeFolder.addEventListener("click", () => normalizeSelectedFolder());
  ui.refreshLogs.addEventListener("click", () => loadRecentLogs().catch(reportUnhandled));
  ui.websiteLink.addEventListener("click", (event) => openWebsite(event));
  ui.checkUpdate.addEventListener("click", () => checkForUpdates());
}

// The window's page may be released while the window is hidden; the new page it gets when shown
// again starts on the tab and the folder the user left.
window.daongyeolPageState = () => ({
  tab: Array.from(ui.tabs).find((tab) => tab.classList.contains("active"))?.dataset.tab ?? "general",
  folder: folderPath,
});

function restorePageState(restored) {
  if (!restored || typeof restored !== "object") return;
  if (typeof restored.tab === "string" && Array.from(ui.tabs).some((tab) => tab.dataset.tab === restored.tab)) {
    showTab(restored.tab);
  }
  if (typeof restored.folder === "string" &&
      settings.watchFolders.some((folder) => folder && folder.path === restored.folder)) {
    selectFolder(restored.folder);
  }
}

async function init() {
  settings = await bridge.invoke("load_settings");
  applySettingsToUi();
  restorePageState(window.daongyeolRestore);
  await loadAppInfo();
  await refreshWatchStatus();
  await loadRecentLogs();
  await bridge.listen("watcher-results", (event) => onWatcherResults(event).catch(reportUnhandled));
  await bridge.listen("manual-results", (event) => onManualResults(event).catch(reportUnhandled));
  await bridge.listen("normalize-progress", (event) => renderProgressEvent(event && event.payload));
  await bridge.listen("settings-changed", () => reloadSettings().catch(reportUnhandled));
}

attachHandlers();
init().catch(reportUnhandled);
