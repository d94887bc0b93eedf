// Adding saved folders from the folder dialog, removing one, and bringing a removed one back.

import { bridge } from "./bridge.js";
import { setMessage, ui } from "./dom.js";
import { keepFocusInFolderTable, selectFolder } from "./folder_list.js";
import { saveCurrentSettings } from "./settings.js";
import { isSaved, page, switchesWatch } from "./state.js";

// How long a removed folder can be brought back with "되돌리기".
const UNDO_REMOVE_MS = 8000;
// The folder removed last, while it can still be brought back: { entry, index, timer }.
let removedFolder = null;

function normalizeDialogSelection(answer) {
  if (answer === null || answer === undefined) return [];
  if (Array.isArray(answer)) return answer;
  return [answer];
}

// Adds the chosen paths that are not saved yet; returns how many were added and which path to select.
function addWatchFolders(paths) {
  let selectPath = paths[0];
  let added = 0;
  for (const path of paths) {
    if (isSaved(path)) continue;
    page.settings.watchFolders.push({ path, recursive: page.settings.defaultRecursive, enabled: true });
    added += 1;
    selectPath = path;
  }
  return { added, selectPath };
}

export async function chooseFolders() {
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
  ui.undoRemove.disabled = page.busy;
}

export async function removeSelectedFolder() {
  if (page.folderPath === "") return;
  const folders = page.settings.watchFolders;
  const index = folders.findIndex((folder) => folder && folder.path === page.folderPath);
  if (index < 0) return;

  const [removed] = folders.splice(index, 1);
  const next = folders.length === 0 ? null : folders[Math.max(0, index - 1)];
  selectFolder(next ? String(next.path ?? "") : "");
  keepFocusInFolderTable();

  await saveCurrentSettings(switchesWatch());
  setMessage(page.folderPath !== "" ? "선택한 폴더를 삭제했습니다." : "저장된 폴더가 없습니다.");
  offerUndo(removed, index);
}

// Puts the removed folder back where it stood, with its own options, and selects it.
export async function undoRemoveFolder() {
  if (!removedFolder || page.busy) return;
  const { entry, index } = removedFolder;
  forgetRemovedFolder();
  const folders = page.settings.watchFolders;
  if (!isSaved(entry.path)) {
    folders.splice(Math.min(index, folders.length), 0, entry);
  }
  selectFolder(String(entry.path ?? ""));
  await saveCurrentSettings(switchesWatch());
  setMessage("삭제한 폴더를 되돌렸습니다.");
  ui.folderList.focus();
}
