// The saved folders as a listbox: one tab stop, the selection moved by clicks, arrows, Home/End
// and typed letters, the selected row named to assistive technology as the active option. Below
// it, the controls of the selected folder.

import { bridge } from "./bridge.js";
import { elementById, noteViewChange, setText, ui } from "./dom.js";
import { hideResultBox, renderTargets } from "./results.js";
import { currentFolder, page, selectedFolderIndex } from "./state.js";
import { escapeHtml, folderProblem, lastPathComponent } from "./text.js";

// Letters typed into the folder list within this time search together.
const TYPE_AHEAD_MS = 700;
let typeAhead = { text: "", timer: null };

// Filler rows only draw the table's stripes; assistive technology skips them.
function emptyRows(count) {
  return '<li class="empty-row" role="presentation" aria-hidden="true"></li>'.repeat(count);
}

// An empty list says how to fill it, in its first row; assistive technology hears it as the
// list's description.
const EMPTY_LIST_HINT = "아래 + 버튼으로 감시할 폴더를 추가하세요.";

function emptyListRows() {
  return (
    `<li class="empty-row has-hint" role="presentation" aria-hidden="true">${EMPTY_LIST_HINT}</li>` +
    emptyRows(4)
  );
}

function folderOptionId(index) {
  return `folder-option-${index}`;
}

export function renderFolderList() {
  const folders = page.settings.watchFolders;
  if (folders.length === 0) {
    ui.folderList.innerHTML = emptyListRows();
    ui.folderList.setAttribute("aria-description", EMPTY_LIST_HINT);
    ui.folderList.removeAttribute("aria-activedescendant");
    return;
  }
  let selectedIndex = -1;
  const rows = folders.map((folder, index) => {
    const entry = folder ?? {};
    const selected = entry.path === page.folderPath;
    const problem = page.folderProblems.get(String(entry.path ?? "")) ?? null;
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
  ui.folderList.removeAttribute("aria-description");
  if (selectedIndex >= 0) {
    ui.folderList.setAttribute("aria-activedescendant", folderOptionId(selectedIndex));
    const row = elementById(folderOptionId(selectedIndex));
    if (row && document.activeElement === ui.folderList) row.scrollIntoView({ block: "nearest" });
  } else {
    ui.folderList.removeAttribute("aria-activedescendant");
  }
}

// While busy, the controls that start work or change settings stay disabled whatever the selection.
export function renderSelectedFolderControls() {
  const folder = currentFolder();
  if (folder) {
    setText(ui.selectedFolder, String(folder.path), String(folder.path));
  } else {
    setText(ui.selectedFolder, "선택된 폴더가 없습니다.");
  }
  ui.selectedFolderEnabled.checked = Boolean(folder && folder.enabled);
  ui.selectedFolderRecursive.checked = Boolean(folder && folder.recursive);
  const unavailable = folder === null || page.busy;
  ui.selectedFolderEnabled.disabled = unavailable;
  ui.selectedFolderRecursive.disabled = unavailable;
  ui.removeSelectedFolder.disabled = unavailable;
  ui.scanFolder.disabled = unavailable;
  if (folder === null) ui.normalizeFolder.disabled = true;
  ui.undoRemove.disabled = page.busy;
}

// Selecting a folder forgets the last scan, hides the result box and disables "지금 정리".
export function selectFolder(path) {
  page.folderPath = path;
  page.lastTargets = [];
  setText(ui.selectedFolder, path);
  if (!page.busy) ui.scanFolder.disabled = false;
  ui.normalizeFolder.disabled = true;
  hideResultBox();
  renderTargets([]);
  renderSelectedFolderControls();
  renderFolderList();
  noteViewChange();
}

function selectFolderAt(index) {
  const folders = page.settings.watchFolders;
  if (folders.length === 0) return;
  const folder = folders[Math.min(Math.max(index, 0), folders.length - 1)];
  if (!folder) return;
  const path = String(folder.path ?? "");
  if (path !== page.folderPath) selectFolder(path);
}

// The next folder after the selected one whose name starts with the typed letters (composed
// and case-folded alike), the selected one itself included when more letters are typed.
function findTyped(text) {
  const folders = page.settings.watchFolders;
  const wanted = text.normalize("NFC").toLocaleLowerCase("ko-KR");
  const start = Math.max(0, selectedFolderIndex());
  for (let step = text.length > 1 ? 0 : 1; step <= folders.length; step += 1) {
    const index = (start + step) % folders.length;
    const name = lastPathComponent(folders[index] && folders[index].path).normalize("NFC");
    if (name.toLocaleLowerCase("ko-KR").startsWith(wanted)) return index;
  }
  return -1;
}

function onFolderListKey(event, onDelete) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const current = selectedFolderIndex();
  const last = page.settings.watchFolders.length - 1;
  const moves = { ArrowDown: current + 1, ArrowUp: current - 1, Home: 0, End: last };
  if (Object.prototype.hasOwnProperty.call(moves, event.key)) {
    event.preventDefault();
    selectFolderAt(current < 0 ? 0 : moves[event.key]);
    return;
  }
  if (event.key === "Delete") {
    event.preventDefault();
    if (!ui.removeSelectedFolder.disabled) onDelete();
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

// `onDelete` removes the selected folder (the Delete key).
export function attachFolderList(onDelete) {
  ui.folderList.addEventListener("keydown", (event) => onFolderListKey(event, onDelete));
  ui.folderList.addEventListener("click", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".folder-row[data-index]") : null;
    if (!row || !ui.folderList.contains(row)) return;
    const folder = page.settings.watchFolders[Number(row.dataset.index)];
    if (!folder) return;
    selectFolder(String(folder.path ?? ""));
  });
}

// A control that became disabled under the keyboard focus hands the focus to the folder list.
export function keepFocusInFolderTable() {
  const focused = document.activeElement;
  if (focused instanceof HTMLButtonElement && focused.disabled) ui.folderList.focus();
}

// A run that failed because its folder is gone or unreadable marks the folder's row; a run that
// got through clears the mark.
export function markFolderProblem(path, error) {
  const problem = folderProblem(path, error);
  if (!problem || path === "") return;
  page.folderProblems.set(path, problem);
  renderFolderList();
}

export function clearFolderProblem(path) {
  if (page.folderProblems.delete(path)) renderFolderList();
}

const PROBLEM_TEXTS = { missing: "찾을 수 없음", unreadable: "읽을 수 없음", unresponsive: "확인할 수 없음" };

// Asks the core which saved folders are gone or unreadable now. A core without the command leaves
// the marks as they are.
export async function refreshFolderStates() {
  let states;
  try {
    states = await bridge.invoke("saved_folder_states");
  } catch {
    return;
  }
  if (!Array.isArray(states)) return;
  page.folderProblems.clear();
  for (const state of states) {
    const text = state && PROBLEM_TEXTS[state.problem];
    if (text && typeof state.path === "string") page.folderProblems.set(state.path, text);
  }
  renderFolderList();
}
