import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, folder, defaultSettings, emit, text, viewNotes, waitForCall } from "../support/harness.mjs";

const env = usePage();

const SETTINGS = { ...defaultSettings(), watchFolders: [folder("/first"), folder("/second", { recursive: false })] };
const TARGETS = [
  { kind: "file", path: "/second/a", parentPath: "/second", originalName: "a\u1100", normalizedName: "a", finalName: "a", collision: false },
];
const OUTCOMES = [{ status: "success", originalName: "x\u1100", finalName: "x", reason: null }];

function state(fields) {
  return {
    tab: "general", folder: "", message: "", messageError: false, plan: null, outcomes: null, shown: "none",
    progress: null, update: {}, ...fields,
  };
}

async function view(page) {
  return page.evaluate(() => ({
    tab: document.querySelector(".tab.active").dataset.tab,
    folder: document.getElementById("selected-folder").textContent,
    message: document.getElementById("message").textContent,
    messageError: document.getElementById("message").classList.contains("is-error"),
    results: document.querySelector(".result-box").classList.contains("visible")
      ? Array.from(document.querySelectorAll("#targets > li"), (item) => item.textContent) : null,
    normalizeEnabled: !document.getElementById("normalize-folder").disabled,
    scanEnabled: !document.getElementById("scan-folder").disabled,
    progress: document.getElementById("batch-progress").hidden ? null
      : `${document.getElementById("progress-title").textContent} ${document.getElementById("progress-count").textContent}`,
    update: document.getElementById("update-state").textContent,
  }));
}

const CASES = [
  {
    name: "a scan's plan: the list, the message and an enabled rename button, on the folder scanned",
    state: state({ tab: "folders", folder: "/second", message: "1개 항목을 정리할 수 있습니다.",
      plan: { folder: "/second", recursive: false, targets: TARGETS }, shown: "plan" }),
    expected: { tab: "folders", folder: "/second", message: "1개 항목을 정리할 수 있습니다.", messageError: false,
      results: ["변환 예정: a\u1100 → a"], normalizeEnabled: true, scanEnabled: true, progress: null, update: "확인 전" },
  },
  {
    name: "results announced while no page existed: the logs tab, the message and the outcomes",
    state: state({ tab: "logs", folder: "/first", message: "자동 감시로 1개 항목을 정리했습니다.",
      outcomes: OUTCOMES, shown: "outcomes" }),
    expected: { tab: "logs", folder: "/first", message: "자동 감시로 1개 항목을 정리했습니다.", messageError: false,
      results: ["성공: x\u1100 → x"], normalizeEnabled: false, scanEnabled: true, progress: null, update: "확인 전" },
  },
  {
    name: "a run under way: busy, with its progress box",
    state: state({ tab: "folders", folder: "/first", progress: { scope: "saved-folders", phase: "item", completed: 4,
      total: 9, currentName: "x", finalName: "y", status: "success", reason: null } }),
    expected: { tab: "folders", folder: "/first", message: "테스트용 폴더를 선택한 뒤 검사해보세요.", messageError: false,
      results: null, normalizeEnabled: false, scanEnabled: false, progress: "정리 중 4 / 9", update: "확인 전" },
  },
  {
    name: "a run that waits for its files to settle",
    state: state({ tab: "folders", folder: "/first", progress: { scope: "saved-folders", phase: "started", completed: 0, total: 3 } }),
    expected: { tab: "folders", folder: "/first", message: "테스트용 폴더를 선택한 뒤 검사해보세요.", messageError: false,
      results: null, normalizeEnabled: false, scanEnabled: false, progress: "안정 대기 중 0 / 3", update: "확인 전" },
  },
  {
    name: "an error message and the update line as they were drawn",
    state: state({ tab: "about", folder: "/first", message: "오류: failed", messageError: true,
      update: { state: { text: "최신 버전", tooltip: null, error: false }, detail: { text: "대기 중" }, detailShown: false } }),
    expected: { tab: "about", folder: "/first", message: "오류: failed", messageError: true,
      results: null, normalizeEnabled: false, scanEnabled: true, progress: null, update: "최신 버전" },
  },
  {
    name: "a plan of a folder no longer saved is not offered; the first folder is selected",
    state: state({ tab: "folders", folder: "/gone", plan: { folder: "/gone", recursive: true, targets: TARGETS }, shown: "plan" }),
    expected: { tab: "folders", folder: "/first", message: "테스트용 폴더를 선택한 뒤 검사해보세요.", messageError: false,
      results: null, normalizeEnabled: false, scanEnabled: true, progress: null, update: "확인 전" },
  },
  {
    name: "nothing kept, or an answer that is not a state",
    state: "not a state",
    expected: { tab: "general", folder: "/first", message: "테스트용 폴더를 선택한 뒤 검사해보세요.", messageError: false,
      results: null, normalizeEnabled: false, scanEnabled: true, progress: null, update: "확인 전" },
  },
];

for (const { name, state: kept, expected } of CASES) {
  test(`a page starts from the window's state: ${name}`, async () => {
    const page = await env.openPage({ settings: SETTINGS, answers: { window_state: { ok: kept } } });
    assert.deepEqual(await view(page), expected);
  });
}

test("a core without the window's state leaves the page as it started", async () => {
  const page = await env.openPage({ settings: SETTINGS, answers: { window_state: { error: "command window_state not found" } } });
  assert.equal((await view(page)).tab, "general");
  assert.equal(await text(page, "#selected-folder"), "/first");
});

test("the page tells the core what it shows: tab, folder, message and update line", async () => {
  const page = await env.openPage({ settings: SETTINGS });
  const first = (await viewNotes(page)).at(-1);
  assert.deepEqual(first, {
    tab: "general", folder: "/first", message: "테스트용 폴더를 선택한 뒤 검사해보세요.", messageError: false,
    update: { state: { text: "확인 전", tooltip: null, error: false }, detail: { text: "대기 중", tooltip: null, error: false },
      detailShown: false },
  });

  await page.click('.tab[data-tab="folders"]');
  await page.click('.folder-row[data-index="1"]');
  await page.waitForFunction(() => window.__testBridge.calls.filter((call) => call.name === "note_window_view")
    .some((call) => call.args.folder === "/second"));
  const last = (await viewNotes(page)).at(-1);
  assert.equal(last.tab, "folders");
  assert.equal(last.folder, "/second");

  // Results announced by the core move the page to the logs tab with their message; the page says so.
  await emit(page, "watcher-results", OUTCOMES);
  await waitForCall(page, "recent_logs", 2);
  await page.waitForFunction(() => window.__testBridge.calls.filter((call) => call.name === "note_window_view")
    .some((call) => call.args.tab === "logs" && call.args.message === "자동 감시로 1개 항목을 정리했습니다."));
});

test("a tray pass takes back the plan a scan had offered", async () => {
  const page = await env.openPage({
    settings: SETTINGS,
    answers: { window_state: { ok: state({ tab: "folders", folder: "/second",
      plan: { folder: "/second", recursive: false, targets: TARGETS }, shown: "plan" }) } },
  });
  assert.equal((await view(page)).normalizeEnabled, true);
  await emit(page, "manual-results", OUTCOMES);
  await page.waitForFunction(() => document.getElementById("message").textContent === "즉시 확인 및 변경으로 1개 항목을 정리했습니다.");
  await page.click('.tab[data-tab="folders"]');
  await page.waitForFunction(() => !document.getElementById("scan-folder").disabled);
  assert.equal(await page.isDisabled("#normalize-folder"), true);
});

test("without a tray the window offers the tray's pass and quit in its own menu", async () => {
  const page = await env.openPage({
    settings: SETTINGS,
    answers: { window_state: { ok: state({ trayHost: false }) }, normalize_saved_folders: { defer: true }, quit_app: { ok: null } },
  });
  assert.equal(await page.isVisible("#window-menu-button"), true);
  assert.equal(await page.isVisible("#window-menu"), false);
  await page.click("#window-menu-button");
  assert.equal(await page.getAttribute("#window-menu-button", "aria-expanded"), "true");
  assert.deepEqual(await page.locator("#window-menu [role=menuitem]").allTextContents(), ["즉시 확인 및 변경", "다온결 종료"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "menu-scan-now");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.id), "menu-quit");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.id), "menu-scan-now");
  await page.keyboard.press("Enter");
  await waitForCall(page, "normalize_saved_folders");
  assert.equal(await page.isVisible("#window-menu"), false, "the menu closes once an item is chosen");
  // The pass shows its progress and results as the tray's pass does, through the events.
  await emit(page, "normalize-progress", { scope: "saved-folders", phase: "started", completed: 0, total: 1 });
  assert.equal(await page.getAttribute('.tab[data-tab="folders"]', "class"), "tab active");

  await page.click("#window-menu-button");
  await page.click("#menu-quit");
  await waitForCall(page, "quit_app");
});

test("a menu item whose command fails says why; with a tray the menu is not offered", async () => {
  const failing = await env.openPage({
    settings: SETTINGS,
    answers: { window_state: { ok: state({ trayHost: false }) }, normalize_saved_folders: { error: "failed to read settings" } },
  });
  await failing.click("#window-menu-button");
  await failing.click("#menu-scan-now");
  await failing.waitForFunction(() => document.getElementById("message").textContent === "오류: failed to read settings");

  const withTray = await env.openPage({ settings: SETTINGS, answers: { window_state: { ok: state({ trayHost: true }) } } });
  assert.equal(await withTray.isVisible("#window-menu-button"), false);
});
