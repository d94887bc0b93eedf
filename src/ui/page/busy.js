// While a run is under way, the controls that start work or change settings are disabled.

import { setMessage, ui } from "./dom.js";
import { markFolderProblem, renderSelectedFolderControls } from "./folder_list.js";
import { page } from "./state.js";
import { errorText } from "./text.js";

export function setButtonsDisabled(disabled) {
  page.busy = disabled;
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
  if (!disabled) ui.normalizeFolder.disabled = page.lastTargets.length === 0;
  const folderControls = [ui.removeSelectedFolder, ui.selectedFolderEnabled, ui.selectedFolderRecursive];
  for (const control of folderControls) control.disabled = disabled || page.folderPath === "";
  ui.undoRemove.disabled = disabled;
}

export function endBusy() {
  setButtonsDisabled(false);
  renderSelectedFolderControls();
}

// Runs `work` with the controls disabled and `button` saying what is under way; a failure is
// shown as an error and marks the folder's row when the folder itself is the problem.
export async function runWithBusyState(button, busyText, work) {
  const originalText = button.textContent;
  const folderPathOfRun = page.folderPath;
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
    ui.scanFolder.disabled = page.folderPath === "";
    ui.normalizeFolder.disabled = page.lastTargets.length === 0;
    renderSelectedFolderControls();
  }
}
