// The progress box of a run, driven by the core's "normalize-progress" events.

import { endBusy, setButtonsDisabled } from "./busy.js";
import { setText, showTab, ui } from "./dom.js";
import { page } from "./state.js";
import { hasText, statusLabel, toNumber } from "./text.js";

const PROGRESS_HIDE_DELAY_MS = 700;
let progressHideTimer = null;

function cancelProgressHide() {
  if (progressHideTimer !== null) {
    clearTimeout(progressHideTimer);
    progressHideTimer = null;
  }
}

export function showProgress(title, done, total) {
  cancelProgressHide();
  const count = Math.max(0, toNumber(total));
  const completed = Math.min(Math.max(toNumber(done), 0), count);
  ui.batchProgress.hidden = false;
  ui.progressTitle.textContent = title;
  ui.progressCount.textContent = `${completed} / ${count}`;
  ui.progressBar.max = Math.max(count, 1);
  ui.progressBar.value = count === 0 ? 0 : completed;
}

// Until the first entry is done, a run waits for its files to settle: the bar moves without
// counting (a progress element without a value) and the box says what it waits for.
function showSettling(total) {
  showProgress("안정 대기 중", 0, total);
  ui.progressBar.removeAttribute("value");
  const seconds = toNumber(page.settings.stabilizationWaitMs) / 1000;
  setText(ui.progressDetail, `파일이 안정될 때까지 기다리는 중입니다 (최대 ${seconds}초).`);
}

export function hideProgress() {
  cancelProgressHide();
  ui.batchProgress.hidden = true;
  ui.progressTitle.textContent = "정리 중";
  ui.progressCount.textContent = "0 / 0";
  ui.progressBar.max = 1;
  ui.progressBar.value = 0;
  setText(ui.progressDetail, "항목을 준비하고 있습니다.");
}

// The box stays a moment after a run ends, then the page is no longer busy.
export function hideProgressSoon() {
  cancelProgressHide();
  progressHideTimer = setTimeout(() => {
    progressHideTimer = null;
    hideProgress();
    endBusy();
  }, PROGRESS_HIDE_DELAY_MS);
}

// A page made while a run goes on starts from the run's last progress: busy, with its box, on the
// tab the window showed.
export function resumeProgress(payload) {
  if (!payload || typeof payload !== "object" || payload.phase === "completed") return;
  setButtonsDisabled(true);
  if (payload.phase === "started" && toNumber(payload.total) > 0) {
    showSettling(toNumber(payload.total));
  } else {
    renderProgressEvent(payload);
  }
}

export function renderProgressEvent(payload) {
  if (!payload || typeof payload !== "object" || payload.phase === undefined || payload.phase === null) {
    return;
  }
  const total = toNumber(payload.total);
  const completed = toNumber(payload.completed);
  switch (payload.phase) {
    case "started":
      showTab("folders");
      setButtonsDisabled(true);
      if (total === 0) {
        showProgress("정리할 항목 없음", completed, total);
        setText(ui.progressDetail, "정리할 파일명이나 폴더명이 없습니다.");
      } else {
        showSettling(total);
      }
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
