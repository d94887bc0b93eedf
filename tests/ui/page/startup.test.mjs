import { test } from "node:test";
import assert from "node:assert/strict";
import {
  usePage, folder, appInfo, defaultSettings, callNames, callsOf, waitForCall, waitForPending, settle, text,
} from "../support/harness.mjs";

const env = usePage();

const START_UP = [
  "load_settings",
  "app_info",
  "auto_watch_status",
  "recent_logs",
  "listen:watcher-results",
  "listen:manual-results",
  "listen:skipped-folders",
  "listen:normalize-progress",
  "listen:settings-changed",
  "window_state",
];

test("the page shows its initial texts and states until settings arrive", async () => {
  const page = await env.openPage({ answers: { load_settings: { defer: true } }, waitForStart: false });
  await waitForPending(page, "load_settings");

  const texts = {
    "#watch-status": "수동 검사 우선",
    "#wait-summary": "3초",
    "#folder-count": "0개",
    "#folder-list": "저장된 폴더가 없습니다.",
    "#selected-folder": "선택된 폴더가 없습니다.",
    "#message": "테스트용 폴더를 선택한 뒤 검사해보세요.",
    "#progress-title": "정리 중",
    "#progress-count": "0 / 0",
    "#progress-detail": "항목을 준비하고 있습니다.",
    "#scan-folder": "검사",
    "#normalize-folder": "지금 정리",
    "#targets": "아직 검사한 폴더가 없습니다.",
    "#logs": "아직 처리한 파일이 없습니다.",
    "#app-version": "Version 0.1.0",
    "#app-data-dir": "-",
    "#settings-path": "-",
    "#log-path": "-",
    "#launch-state": "-",
    "#update-state": "확인 전",
    "#update-progress-detail": "대기 중",
  };
  for (const [selector, expected] of Object.entries(texts)) {
    assert.equal((await text(page, selector)).trim(), expected, selector);
  }
  const state = await page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    waitLabel: document.querySelector("#wait-time").selectedOptions[0].textContent,
    options: Array.from(document.querySelectorAll("#wait-time option"), (o) => [o.value, o.textContent]),
    ticked: ["auto-watch", "launch-at-login", "selected-folder-enabled", "selected-folder-recursive", "default-recursive"]
      .filter((id) => document.getElementById(id).checked),
    disabled: Array.from(document.querySelectorAll("button, input, select"))
      .filter((control) => control.disabled).map((control) => control.id),
    progressHidden: document.getElementById("batch-progress").hidden,
    updateRowHidden: document.getElementById("update-progress").hidden,
    resultVisible: document.querySelector(".result-box").classList.contains("visible"),
    activeTab: document.querySelector(".tab.active").dataset.tab,
    activePanels: Array.from(document.querySelectorAll(".tab-panel.active"), (p) => p.dataset.panel),
    bars: ["progress-bar", "update-progress-bar"].map((id) => [document.getElementById(id).max, document.getElementById(id).value]),
  }));
  assert.deepEqual(state, {
    title: "다온결",
    lang: "ko",
    waitLabel: "1초",
    options: [["1000", "1초"], ["3000", "3초"], ["5000", "5초"], ["10000", "10초"]],
    ticked: ["default-recursive"],
    disabled: ["remove-selected-folder", "selected-folder-enabled", "selected-folder-recursive", "scan-folder", "normalize-folder"],
    progressHidden: true,
    updateRowHidden: true,
    resultVisible: false,
    activeTab: "general",
    activePanels: ["general"],
    bars: [[1, 0], [1, 0]],
  });
});

test("start-up loads settings, facts, watch status and logs in order, then subscribes", async () => {
  const settings = {
    watchFolders: [folder("/data/사진"), folder("/data/문서", { enabled: false, recursive: false })],
    autoWatchEnabled: true,
    launchAtLogin: true,
    stabilizationWaitMs: 10000,
    defaultRecursive: false,
  };
  const page = await env.openPage({
    settings,
    answers: {
      app_info: { ok: { ...appInfo(), launchAtLogin: true } },
      auto_watch_status: { ok: { running: true, folderCount: 1 } },
    },
  });

  assert.deepEqual(await callNames(page), START_UP);
  assert.deepEqual((await callsOf(page, "recent_logs"))[0].args, { limit: 10 });

  assert.equal(await text(page, "#wait-summary"), "10초");
  assert.equal(await text(page, "#folder-count"), "2개");
  assert.equal(await text(page, "#watch-status"), "자동 감시 중 (1개)");
  assert.equal(await page.locator("#wait-time").inputValue(), "10000");
  assert.equal(await page.isChecked("#auto-watch"), true);
  assert.equal(await page.isChecked("#launch-at-login"), true);
  assert.equal(await page.isChecked("#default-recursive"), false);

  const info = appInfo();
  assert.equal(await text(page, "#app-version"), "Version 0.1.3");
  for (const [id, value] of [["app-data-dir", info.appDataDir], ["settings-path", info.settingsPath], ["log-path", info.logPath]]) {
    assert.equal(await text(page, `#${id}`), value);
    assert.equal(await page.getAttribute(`#${id}`, "title"), value);
  }
  assert.equal(await text(page, "#launch-state"), "켜짐");

  // The first saved folder is selected.
  assert.equal(await text(page, "#selected-folder"), "/data/사진");
  assert.equal(await page.isChecked("#selected-folder-enabled"), true);
  assert.equal(await page.isEnabled("#scan-folder"), true);
  assert.equal(await page.isDisabled("#normalize-folder"), true);
});

for (const failing of ["load_settings", "app_info", "auto_watch_status", "recent_logs"]) {
  test(`a failing ${failing} stops start-up at that step`, async () => {
    const page = await env.openPage({ answers: { [failing]: { defer: true } }, waitForStart: false });
    await waitForPending(page, failing);
    const ended = page.waitForEvent("console", (message) => message.text().includes("start-up refused"));
    await settle(page, failing, { error: "start-up refused" });
    await ended;
    const expected = START_UP.slice(0, START_UP.indexOf(failing) + 1);
    assert.deepEqual(await callNames(page), expected);
  });
}

const WATCH_TEXTS = [
  { autoWatchEnabled: false, status: { running: false, folderCount: 0 }, expected: "수동 검사 우선" },
  { autoWatchEnabled: true, status: { running: false, folderCount: 0 }, expected: "감시할 폴더 없음" },
  { autoWatchEnabled: true, status: { running: true, folderCount: 3 }, expected: "자동 감시 중 (3개)" },
];
for (const { autoWatchEnabled, status, expected } of WATCH_TEXTS) {
  test(`watch status reads "${expected}"`, async () => {
    const page = await env.openPage({
      settings: { autoWatchEnabled },
      answers: { auto_watch_status: { ok: status } },
    });
    assert.equal(await text(page, "#watch-status"), expected);
  });
}

test("the wait tile shows any stored value in seconds, and odd settings are filled with defaults", async () => {
  const page = await env.openPage({ settings: { stabilizationWaitMs: 1500, watchFolders: "not a list" } });
  assert.equal(await text(page, "#wait-summary"), "1.5초");
  assert.equal(await text(page, "#folder-count"), "0개");
  assert.equal(await page.isChecked("#default-recursive"), true);
  assert.equal(await page.locator("#folder-list .empty-row").count(), 5);
});

test("tabs show exactly one panel", async () => {
  const page = await env.openPage();
  for (const name of ["folders", "logs", "about", "general"]) {
    await page.click(`.tab[data-tab="${name}"]`);
    const active = await page.evaluate(() => ({
      tabs: Array.from(document.querySelectorAll(".tab.active"), (tab) => tab.dataset.tab),
      panels: Array.from(document.querySelectorAll(".tab-panel.active"), (panel) => panel.dataset.panel),
      shown: Array.from(document.querySelectorAll(".tab-panel"))
        .filter((panel) => getComputedStyle(panel).display !== "none").map((panel) => panel.dataset.panel),
    }));
    assert.deepEqual(active, { tabs: [name], panels: [name], shown: [name] });
  }
});

