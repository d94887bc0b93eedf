// The result list of a scan or a run, drawn a page at a time, and the recent activity log.

import { bridge } from "./bridge.js";
import { ui } from "./dom.js";
import { page } from "./state.js";
import {
  composes,
  countText,
  escapeHtml,
  hasText,
  onlyComposes,
  parentOf,
  statusLabel,
  toNumber,
  trimTrailingSlashes,
} from "./text.js";

// Long result lists are drawn a page at a time, the next page once the list is scrolled near its end.
const RESULT_PAGE_SIZE = 200;
const RESULT_PAGE_AHEAD_PX = 600;

// The rows of the result list and how many of them are drawn.
let resultRows = { items: [], render: () => "", shown: 0 };

export function showResultBox() {
  ui.resultBox.classList.add("visible");
}

export function hideResultBox() {
  ui.resultBox.classList.remove("visible");
}

// After a run started here, the results' heading is brought to the top of the panel.
export function revealResults() {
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

function setResultSummary(parts) {
  const shown = parts.filter(([, count]) => count > 0).map(([label, count]) => `${label} ${countText(count)}`);
  ui.resultSummary.textContent = shown.join(" · ");
  ui.resultSummary.hidden = shown.length === 0;
}

// Where an entry's folder lies below the selected folder (or below the saved folder that holds
// it): "" for the folder itself, the full path when no saved folder holds it.
function relativeFolder(parent) {
  const full = trimTrailingSlashes(parent);
  const bases = [page.folderPath, ...page.settings.watchFolders.map((entry) => entry && entry.path)]
    .filter((base) => typeof base === "string" && base !== "")
    .map(trimTrailingSlashes);
  for (const base of bases) {
    if (full === base) return "";
    const prefix = base === "/" ? "/" : `${base}/`;
    if (full.startsWith(prefix)) return full.slice(prefix.length);
  }
  return full;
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

export function showMoreRows() {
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

export function showMoreRowsNearEnd() {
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
export function renderTargets(targets) {
  const collisions = targets.filter((target) => target && target.collision === true).length;
  setResultSummary([
    ["충돌 처리", collisions],
    ["변환 예정", targets.length - collisions],
  ]);
  const ordered = collisions > 0 ? rankedFirst(targets, (entry) => (entry.collision === true ? 0 : 1)) : targets;
  showRows(ordered, renderTarget, "정리할 항목이 없습니다.");
}

// Outcomes, failures first and then collisions.
export function renderResults(results) {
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

export async function loadRecentLogs() {
  const entries = await bridge.invoke("recent_logs", { limit: 10 });
  renderLogs(Array.isArray(entries) ? entries : []);
}
