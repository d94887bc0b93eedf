import { test } from "node:test";
import assert from "node:assert/strict";
import {
  usePage, folder, callNames, callsOf, waitForCall, waitForPending, settle, emit, text,
} from "../support/harness.mjs";

const env = usePage();

const WORK_CONTROLS = ["choose-folder", "scan-folder", "normalize-folder", "wait-time", "default-recursive",
  "auto-watch", "launch-at-login", "remove-selected-folder", "selected-folder-enabled", "selected-folder-recursive"];
const ALWAYS_USABLE = ["refresh-logs", "check-update"];

const TARGETS = [
  { kind: "file", path: "/w/a", parentPath: "/w", originalName: "a\u1100", normalizedName: "a", finalName: "a", collision: false },
  { kind: "file", path: "/w/b", parentPath: "/w", originalName: "b\u1100", normalizedName: "b", finalName: "b (1)", collision: true },
];
const RESULTS = [
  { status: "success", originalName: "a\u1100", finalName: "a", reason: null },
  { status: "failed", originalName: "b\u1100", finalName: "b (1)", reason: "Changing" },
];

async function disabledStates(page, ids) {
  return page.evaluate((list) => Object.fromEntries(list.map((id) => [id, document.getElementById(id).disabled])), ids);
}

function allEqual(ids, value) {
  return Object.fromEntries(ids.map((id) => [id, value]));
}

async function listItems(page, selector) {
  return page.locator(`${selector} > li`).allTextContents();
}

async function progress(page) {
  return page.evaluate(() => ({
    hidden: document.getElementById("batch-progress").hidden,
    title: document.getElementById("progress-title").textContent,
    count: document.getElementById("progress-count").textContent,
    max: document.getElementById("progress-bar").max,
    value: document.getElementById("progress-bar").value,
    detail: document.getElementById("progress-detail").textContent,
  }));
}

// A progress element without a value is drawn as under way without a count.
async function barWaiting(page) {
  return page.evaluate(() => !document.getElementById("progress-bar").hasAttribute("value"));
}

async function openFolders(options = {}) {
  const page = await env.openPage({
    settings: { watchFolders: [folder("/w", { recursive: false }), folder("/v")], stabilizationWaitMs: 5000 },
    ...options,
  });
  await page.click('.tab[data-tab="folders"]');
  return page;
}

async function scanWith(page, answer) {
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");
  await settle(page, "scan_folder", answer);
  await page.waitForFunction(() => document.getElementById("scan-folder").textContent === "검사");
}

test("a scan holds the busy state until it answers and lists the planned renames", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true } } });
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");

  assert.deepEqual((await callsOf(page, "scan_folder"))[0].args, { path: "/w", recursive: false });
  assert.equal(await text(page, "#scan-folder"), "검사 중");
  assert.deepEqual(await disabledStates(page, WORK_CONTROLS), allEqual(WORK_CONTROLS, true));
  assert.deepEqual(await disabledStates(page, ALWAYS_USABLE), allEqual(ALWAYS_USABLE, false));

  await settle(page, "scan_folder", { ok: TARGETS });
  await page.waitForFunction(() => document.getElementById("scan-folder").textContent === "검사");
  // Collisions come first.
  assert.deepEqual(await listItems(page, "#targets"), ["충돌 처리: b\u1100 → b (1)", "변환 예정: a\u1100 → a"]);
  assert.equal(await page.isVisible(".result-box"), true);
  assert.equal(await text(page, "#message"), "2개 항목을 정리할 수 있습니다.");
  assert.deepEqual(await disabledStates(page, WORK_CONTROLS), allEqual(WORK_CONTROLS, false));
});

test("a scan without planned renames keeps the rename button disabled", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true } } });
  await scanWith(page, { ok: [] });
  assert.equal(await text(page, "#message"), "정리할 파일명이나 폴더명이 없습니다.");
  assert.deepEqual(await listItems(page, "#targets"), ["정리할 항목이 없습니다."]);
  assert.equal(await page.isDisabled("#normalize-folder"), true);
  assert.equal(await page.isEnabled("#scan-folder"), true);
});

test("a failed scan shows the error and keeps the previous scan result", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true } } });
  await scanWith(page, { error: "failed to read /w: Permission denied (os error 13)" });
  assert.equal(await text(page, "#message"), "오류: failed to read /w: Permission denied (os error 13)");
  assert.equal(await page.isDisabled("#normalize-folder"), true);
  assert.equal(await page.isEnabled("#choose-folder"), true);

  await scanWith(page, { ok: TARGETS });
  await scanWith(page, { error: "failed to read /w: Input/output error (os error 5)" });
  assert.equal(await text(page, "#message"), "오류: failed to read /w: Input/output error (os error 5)");
  assert.equal(await page.isEnabled("#normalize-folder"), true);
});

test("a rename pass shows its progress, lists the outcomes and hides the box 700 ms after it ends", async () => {
  const page = await openFolders({ clock: true, answers: { scan_folder: { defer: true }, normalize_folder: { defer: true } } });
  await scanWith(page, { ok: TARGETS });

  await page.click("#normalize-folder");
  await waitForPending(page, "normalize_folder");
  assert.deepEqual((await callsOf(page, "normalize_folder"))[0].args,
    { path: "/w", recursive: false, dryRun: false, stabilizationWaitMs: 5000 });
  assert.equal(await text(page, "#normalize-folder"), "정리 중");
  assert.deepEqual(await disabledStates(page, WORK_CONTROLS), allEqual(WORK_CONTROLS, true));
  assert.deepEqual(await progress(page), { hidden: false, title: "정리 준비 중", count: "0 / 2", max: 2, value: 0,
    detail: "항목을 준비하고 있습니다." });

  // Until the first entry is done the run waits for the files to settle: the bar moves without a count.
  await emit(page, "normalize-progress", { scope: "folder", phase: "started", completed: 0, total: 2 });
  assert.deepEqual(await progress(page), { hidden: false, title: "안정 대기 중", count: "0 / 2", max: 2, value: 0,
    detail: "파일이 안정될 때까지 기다리는 중입니다 (최대 5초)." });
  assert.equal(await barWaiting(page), true);

  await emit(page, "normalize-progress", { scope: "folder", phase: "item", completed: 1, total: 2,
    currentName: "a\u1100", finalName: "a", status: "success", reason: null });
  assert.deepEqual(await progress(page), { hidden: false, title: "정리 중", count: "1 / 2", max: 2, value: 1,
    detail: "성공: a\u1100 → a" });
  assert.equal(await page.getAttribute("#progress-detail", "title"), "성공: a\u1100 → a");
  assert.equal(await barWaiting(page), false);

  await emit(page, "normalize-progress", { scope: "folder", phase: "item", completed: 2, total: 2,
    currentName: "b\u1100", finalName: null, status: "failed", reason: "Changing" });
  assert.equal((await progress(page)).detail, "실패: b\u1100 · Changing");

  await emit(page, "normalize-progress", { scope: "folder", phase: "completed", completed: 2, total: 2 });
  assert.deepEqual(await progress(page), { hidden: false, title: "정리 완료", count: "2 / 2", max: 2, value: 2,
    detail: "모든 항목 처리가 끝났습니다." });

  await settle(page, "normalize_folder", { ok: RESULTS });
  await page.waitForFunction(() => document.getElementById("normalize-folder").textContent === "지금 정리");
  assert.deepEqual(await listItems(page, "#targets"), ["실패: b\u1100 → b (1) (Changing)", "성공: a\u1100 → a"]);
  assert.equal(await text(page, "#message"), "2개 항목 처리 결과를 기록했습니다.");
  assert.equal(await page.isDisabled("#normalize-folder"), true);
  assert.deepEqual((await callNames(page)).slice(-2), ["normalize_folder", "recent_logs"]);

  await page.clock.runFor(650);
  assert.equal((await progress(page)).hidden, false);
  await page.clock.runFor(100);
  assert.deepEqual(await progress(page), { hidden: true, title: "정리 중", count: "0 / 0", max: 1, value: 0,
    detail: "항목을 준비하고 있습니다." });
  assert.equal(await page.getAttribute("#progress-detail", "title"), null);
});

test("a failed rename keeps the scan result and the progress box as last drawn", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true }, normalize_folder: { defer: true } } });
  await scanWith(page, { ok: TARGETS });
  await page.click("#normalize-folder");
  await waitForPending(page, "normalize_folder");
  await settle(page, "normalize_folder", { error: "failed to write log entry: No space left on device (os error 28)" });
  await page.waitForFunction(() => document.getElementById("normalize-folder").textContent === "지금 정리");

  assert.equal(await text(page, "#message"), "오류: failed to write log entry: No space left on device (os error 28)");
  assert.equal(await page.isEnabled("#normalize-folder"), true);
  assert.equal(await page.isEnabled("#scan-folder"), true);
  assert.deepEqual(await progress(page), { hidden: false, title: "정리 준비 중", count: "0 / 2", max: 2, value: 0,
    detail: "항목을 준비하고 있습니다." });
});

test("a scan hides the progress box at once", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true } } });
  await emit(page, "normalize-progress", { scope: "folder", phase: "started", completed: 0, total: 4 });
  await emit(page, "normalize-progress", { scope: "folder", phase: "completed", completed: 4, total: 4 });
  await page.evaluate(() => document.getElementById("scan-folder").removeAttribute("disabled"));
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");
  assert.equal((await progress(page)).hidden, true);
});

test("a run started elsewhere switches to the folder tab and makes the page busy", async () => {
  const page = await env.openPage({ clock: true, settings: { watchFolders: [folder("/w")] } });
  assert.equal(await emit(page, "normalize-progress", { scope: "saved-folders", phase: "started", completed: 0, total: 0 }), 1);
  assert.equal(await page.getAttribute('.tab[data-tab="folders"]', "class"), "tab active");
  assert.deepEqual(await progress(page), { hidden: false, title: "정리할 항목 없음", count: "0 / 0", max: 1, value: 0,
    detail: "정리할 파일명이나 폴더명이 없습니다." });
  assert.deepEqual(await disabledStates(page, WORK_CONTROLS), allEqual(WORK_CONTROLS, true));

  await emit(page, "normalize-progress", { scope: "saved-folders", phase: "completed", completed: 0, total: 0 });
  assert.equal((await progress(page)).detail, "정리할 항목이 없습니다.");
  await page.clock.runFor(700);
  assert.equal((await progress(page)).hidden, true);
  // The delayed hide ends the busy state; with no scan result "지금 정리" stays disabled.
  const states = await disabledStates(page, WORK_CONTROLS);
  assert.deepEqual(states, { ...allEqual(WORK_CONTROLS, false), "normalize-folder": true });
});

test("the tray pass: progress, its announced results, and a delayed hide that a new run cancels", async () => {
  const page = await env.openPage({
    clock: true,
    settings: { watchFolders: [folder("/w")] },
    answers: { recent_logs: { ok: [] } },
  });
  await emit(page, "normalize-progress", { scope: "saved-folders", phase: "started", completed: 0, total: 2 });
  await emit(page, "normalize-progress", { scope: "saved-folders", phase: "item", completed: 1, total: 2,
    currentName: "x", finalName: "y", status: "collision", reason: "" });
  assert.equal((await progress(page)).detail, "충돌 처리: x → y");
  await emit(page, "normalize-progress", { scope: "saved-folders", phase: "completed", completed: 2, total: 2 });
  await emit(page, "manual-results", RESULTS);
  await waitForCall(page, "recent_logs", 2);
  await page.waitForFunction(() => !document.getElementById("choose-folder").disabled);

  assert.equal(await page.getAttribute('.tab[data-tab="logs"]', "class"), "tab active");
  assert.equal(await text(page, "#message"), "즉시 확인 및 변경으로 2개 항목을 정리했습니다.");
  assert.deepEqual(await listItems(page, "#targets"), ["실패: b\u1100 → b (1) (Changing)", "성공: a\u1100 → a"]);

  // A new run within the delay keeps the box.
  await page.clock.runFor(300);
  await emit(page, "normalize-progress", { scope: "folder", phase: "started", completed: 0, total: 1 });
  await page.clock.runFor(1000);
  assert.deepEqual(await progress(page), { hidden: false, title: "안정 대기 중", count: "0 / 1", max: 1, value: 0,
    detail: "파일이 안정될 때까지 기다리는 중입니다 (최대 3초)." });
  await emit(page, "normalize-progress", { scope: "folder", phase: "completed", completed: 1, total: 1 });
  await page.clock.runFor(700);
  assert.equal((await progress(page)).hidden, true);
});


test("an empty tray pass says there was nothing to check", async () => {
  const page = await env.openPage();
  await emit(page, "manual-results", []);
  await waitForCall(page, "recent_logs", 2);
  await page.waitForFunction(() => document.getElementById("message").textContent === "즉시 확인할 항목이 없습니다.");
  assert.deepEqual(await listItems(page, "#targets"), ["처리한 항목이 없습니다."]);
  assert.equal(await page.isVisible(".result-box"), false, "the logs tab is shown");
  await page.click('.tab[data-tab="folders"]');
  assert.equal(await page.isVisible(".result-box"), true);
});

test("watcher results are announced and an empty list does nothing", async () => {
  const page = await env.openPage({
    queues: { recent_logs: [{ ok: [] }, { ok: [{ timestampMs: 0, status: "success", reason: null, originalName: "a", finalName: "b" }] }] },
  });
  await emit(page, "watcher-results", []);
  await emit(page, "watcher-results", "not a list");
  await emit(page, "watcher-results", [RESULTS[0]]);
  await waitForCall(page, "recent_logs", 2);
  await page.waitForFunction(() => document.querySelectorAll("#logs .log-row").length === 1);
  assert.equal((await callsOf(page, "recent_logs")).length, 2);
  assert.equal(await text(page, "#message"), "자동 감시로 1개 항목을 정리했습니다.");
  assert.equal(await page.getAttribute('.tab[data-tab="logs"]', "class"), "tab active");
  assert.deepEqual(await listItems(page, "#targets"), ["성공: a\u1100 → a"]);
});

test("tray results during a pending scan end the busy state; the scan result still lands", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true } } });
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");
  await emit(page, "manual-results", []);
  await page.waitForFunction(() => !document.getElementById("choose-folder").disabled);
  await settle(page, "scan_folder", { ok: TARGETS });
  await page.waitForFunction(() => document.getElementById("scan-folder").textContent === "검사");
  assert.equal(await page.isEnabled("#normalize-folder"), true);
  assert.equal(await text(page, "#message"), "2개 항목을 정리할 수 있습니다.");
});

test("progress payloads without a phase, or with an unknown one, are ignored", async () => {
  const page = await env.openPage();
  for (const payload of [null, {}, { total: 3 }, { phase: "paused", total: 3 }, "started"]) {
    await emit(page, "normalize-progress", payload);
  }
  assert.equal((await progress(page)).hidden, true);
  assert.equal(await page.getAttribute('.tab[data-tab="general"]', "class"), "tab active");
});

test("unreadable counts read as 0 and the done count is clamped to the total", async () => {
  const page = await env.openPage();
  await emit(page, "normalize-progress", { phase: "item", completed: "many", total: "x", currentName: null, status: null });
  assert.deepEqual(await progress(page), { hidden: false, title: "정리 중", count: "0 / 0", max: 1, value: 0, detail: "처리: " });
  await emit(page, "normalize-progress", { phase: "item", completed: 9, total: 3, currentName: "n", finalName: "", status: "weird" });
  assert.deepEqual(await progress(page), { hidden: false, title: "정리 중", count: "3 / 3", max: 3, value: 3, detail: "weird: n" });
});

test("the rename button sends the folder's own options and the saved wait", async () => {
  const page = await env.openPage({
    settings: { watchFolders: [folder("/r", { recursive: true })], stabilizationWaitMs: 1000 },
    answers: { scan_folder: { ok: TARGETS }, normalize_folder: { ok: [] } },
  });
  await page.click('.tab[data-tab="folders"]');
  await page.click("#scan-folder");
  await page.waitForFunction(() => !document.getElementById("normalize-folder").disabled);
  await page.click("#normalize-folder");
  await page.waitForFunction(() => document.getElementById("message").textContent === "0개 항목 처리 결과를 기록했습니다.");
  assert.deepEqual((await callsOf(page, "normalize_folder"))[0].args,
    { path: "/r", recursive: true, dryRun: false, stabilizationWaitMs: 1000 });
  assert.deepEqual(await listItems(page, "#targets"), ["처리한 항목이 없습니다."]);
});

test("a selection made during a scan moves the highlight but keeps the work controls disabled", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true } } });
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");
  await page.click("#folder-list li[data-index='1']");
  assert.equal(await text(page, "#selected-folder"), "/v");
  assert.deepEqual(await disabledStates(page, WORK_CONTROLS), allEqual(WORK_CONTROLS, true));

  // The answer that arrives afterwards is the plan of the folder scanned, not of the one now
  // selected: nothing is offered to rename in "/v".
  await settle(page, "scan_folder", { ok: TARGETS });
  await page.waitForFunction(() => document.getElementById("scan-folder").textContent === "검사");
  assert.equal(await page.isEnabled("#normalize-folder"), false);
  assert.equal(await page.isVisible(".result-box"), false);
  const others = WORK_CONTROLS.filter((id) => id !== "normalize-folder");
  assert.deepEqual(await disabledStates(page, others), allEqual(others, false));
});

test("folders a run left alone are told after its own message, each run's note to that run only", async () => {
  const page = await openFolders({ answers: { scan_folder: { defer: true }, recent_logs: { ok: [] } } });
  const treeNote = "버전 관리 중인 폴더 1개는 건드리지 않았습니다: 앱.";
  const passNote = "4096단계보다 깊은 폴더 1개는 건너뛰었습니다: 깊은.";
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");
  await emit(page, "skipped-folders", { scope: "folder", folders: [{ path: "/w/앱", reason: "a git working tree" }],
    message: treeNote });
  await emit(page, "skipped-folders", { scope: "saved-folders", folders: [], message: passNote });
  await emit(page, "skipped-folders", { scope: "elsewhere", message: "not ours" });
  await emit(page, "skipped-folders", { scope: "folder", message: 3 });
  await settle(page, "scan_folder", { ok: TARGETS });
  await page.waitForFunction(() => document.getElementById("scan-folder").textContent === "검사");
  assert.equal(await text(page, "#message"), `2개 항목을 정리할 수 있습니다. ${treeNote}`);

  await emit(page, "manual-results", []);
  await waitForCall(page, "recent_logs", 2);
  assert.equal(await text(page, "#message"), `즉시 확인할 항목이 없습니다. ${passNote}`);

  // Used up: the next scan that leaves nothing alone says only its own.
  await page.click('.tab[data-tab="folders"]');
  await scanWith(page, { ok: [] });
  assert.equal(await text(page, "#message"), "정리할 파일명이나 폴더명이 없습니다.");
});
