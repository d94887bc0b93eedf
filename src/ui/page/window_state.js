// The window's state lives in the core: a page made at any time (at the first show, or again after
// the hidden window released its page) starts from it, and tells the core what it shows from then
// on. The core changes the state by itself for what happens while no page exists (a tray pass,
// the watcher's results).

import { applyUpdateView, updateView } from "./about.js";
import { bridge } from "./bridge.js";
import { activeTab, onViewChange, setMessage, TAB_NAMES, ui } from "./dom.js";
import { renderFolderList, renderSelectedFolderControls } from "./folder_list.js";
import { resumeProgress } from "./progress.js";
import { renderResults, renderTargets, showResultBox } from "./results.js";
import { isSaved, page } from "./state.js";
import { showWindowMenu } from "./window_menu.js";

let noteDue = false;

// What the page shows, sent once per turn of the event loop however many parts changed.
function noteView() {
  if (noteDue) return;
  noteDue = true;
  queueMicrotask(() => {
    noteDue = false;
    bridge
      .invoke("note_window_view", {
        tab: activeTab(),
        folder: page.folderPath,
        message: ui.message.textContent,
        messageError: ui.message.classList.contains("is-error"),
        update: updateView(),
      })
      .catch(() => {});
  });
}

function applyWindowState(state, openTab) {
  if (typeof state.folder === "string" && state.folder !== "" && isSaved(state.folder)) {
    page.folderPath = state.folder;
    renderFolderList();
    renderSelectedFolderControls();
  }
  const plan = state.plan;
  const planHere = plan && typeof plan === "object" && plan.folder === page.folderPath && Array.isArray(plan.targets);
  page.lastTargets = planHere ? plan.targets : [];
  if (state.shown === "plan" && planHere) {
    showResultBox();
    renderTargets(page.lastTargets);
  } else if (state.shown === "outcomes" && Array.isArray(state.outcomes)) {
    renderResults(state.outcomes);
  }
  ui.normalizeFolder.disabled = page.busy || page.lastTargets.length === 0;
  if (typeof state.message === "string" && state.message !== "") {
    setMessage(state.message, { error: state.messageError === true });
  }
  applyUpdateView(state.update);
  showWindowMenu(state.trayHost === false);
  if (TAB_NAMES.includes(state.tab)) openTab(state.tab);
  resumeProgress(state.progress);
}

// Asks the core for the window's state, shows it, and from then on tells the core what the page
// shows. A core without the command leaves the page as it started.
export async function restoreWindowState(openTab) {
  let state = null;
  try {
    state = await bridge.invoke("window_state");
  } catch {
    state = null;
  }
  if (state && typeof state === "object") applyWindowState(state, openTab);
  onViewChange(noteView);
  noteView();
}
