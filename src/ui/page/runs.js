// Scanning and normalizing the selected folder, and the results of runs started elsewhere (the
// watcher, the tray's pass).

import { bridge } from "./bridge.js";
import { endBusy, runWithBusyState } from "./busy.js";
import { setMessage, showTab, ui } from "./dom.js";
import { clearFolderProblem } from "./folder_list.js";
import { hideProgress, hideProgressSoon, showProgress } from "./progress.js";
import { loadRecentLogs, renderResults, renderTargets, revealResults, showResultBox } from "./results.js";
import { currentRecursive, page } from "./state.js";

// The sentence of the folders the run under way left alone whole (a working tree, a folder too
// deep), by the run's scope: "folder" for a scan or run started here, "saved-folders" for the
// tray's pass. The core sends it just before the run's answer or results.
const skippedNotes = { folder: "", "saved-folders": "" };

export function onSkippedFolders(event) {
  const payload = event && event.payload;
  if (!payload || typeof payload !== "object" || typeof payload.message !== "string") return;
  if (Object.hasOwn(skippedNotes, payload.scope)) skippedNotes[payload.scope] = payload.message;
}

// `text`, followed by the sentence of the skipped folders of `scope`, which is then used up.
function withSkippedNote(text, scope) {
  const note = skippedNotes[scope];
  skippedNotes[scope] = "";
  return note === "" ? text : `${text} ${note}`;
}

export async function scanSelectedFolder() {
  if (page.folderPath === "") return;
  await runWithBusyState(ui.scanFolder, "검사 중", async () => {
    hideProgress();
    const scanned = page.folderPath;
    skippedNotes.folder = "";
    const targets = await bridge.invoke("scan_folder", { path: scanned, recursive: currentRecursive() });
    clearFolderProblem(scanned);
    // An answer that arrives after another folder was selected is not that folder's plan.
    if (page.folderPath !== scanned) return;
    page.lastTargets = Array.isArray(targets) ? targets : [];
    showResultBox();
    renderTargets(page.lastTargets);
    revealResults();
    ui.normalizeFolder.disabled = page.lastTargets.length === 0;
    setMessage(
      withSkippedNote(
        page.lastTargets.length === 0
          ? "정리할 파일명이나 폴더명이 없습니다."
          : `${page.lastTargets.length}개 항목을 정리할 수 있습니다.`,
        "folder",
      ),
    );
  });
}

export async function normalizeSelectedFolder() {
  if (page.folderPath === "") return;
  await runWithBusyState(ui.normalizeFolder, "정리 중", async () => {
    showProgress("정리 준비 중", 0, page.lastTargets.length);
    skippedNotes.folder = "";
    const answer = await bridge.invoke("normalize_folder", {
      path: page.folderPath,
      recursive: currentRecursive(),
      dryRun: false,
      stabilizationWaitMs: page.settings.stabilizationWaitMs,
    });
    const results = Array.isArray(answer) ? answer : [];
    renderResults(results);
    revealResults();
    await loadRecentLogs();
    page.lastTargets = [];
    ui.normalizeFolder.disabled = true;
    setMessage(withSkippedNote(`${results.length}개 항목 처리 결과를 기록했습니다.`, "folder"));
    hideProgressSoon();
  });
}

export async function onWatcherResults(event) {
  const results = Array.isArray(event && event.payload) ? event.payload : [];
  if (results.length === 0) return;
  renderResults(results);
  showTab("logs");
  setMessage(`자동 감시로 ${results.length}개 항목을 정리했습니다.`);
  await loadRecentLogs();
}

export async function onManualResults(event) {
  const results = Array.isArray(event && event.payload) ? event.payload : [];
  // The pass renamed what a scan here had planned: that plan is not offered any more.
  page.lastTargets = [];
  ui.normalizeFolder.disabled = true;
  renderResults(results);
  showTab("logs");
  setMessage(
    withSkippedNote(
      results.length === 0
        ? "즉시 확인할 항목이 없습니다."
        : `즉시 확인 및 변경으로 ${results.length}개 항목을 정리했습니다.`,
      "saved-folders",
    ),
  );
  try {
    await loadRecentLogs();
  } finally {
    // The tray pass has ended whatever the log read did; the page must not stay busy.
    endBusy();
    hideProgressSoon();
  }
}
