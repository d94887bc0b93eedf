import { test } from "node:test";
import assert from "node:assert/strict";
import {
  usePage, folder, defaultSettings, callNames, callsOf, emit, waitForCall, waitForPending, settle, text,
} from "../support/harness.mjs";

const env = usePage();

// The calls a change made after start-up (which ends by taking the window's state). Showing the
// folders tab asks for the saved folders' states; that is the tab's, not the change's.
async function callsAfterStart(page) {
  const names = await callNames(page);
  return names.slice(names.indexOf("window_state") + 1)
    .filter((name) => name !== "saved_folder_states");
}

async function lastSaved(page) {
  const saves = await callsOf(page, "save_settings");
  return saves[saves.length - 1].args.settings;
}

test("changing the wait saves it and refreshes facts and watch status", async () => {
  const page = await env.openPage();
  await page.click('.tab[data-tab="general"]');
  await page.selectOption("#wait-time", "5000");
  await waitForCall(page, "auto_watch_status", 2);
  assert.deepEqual(await callsAfterStart(page), ["save_settings", "app_info", "auto_watch_status"]);
  assert.equal((await lastSaved(page)).stabilizationWaitMs, 5000);
  assert.equal(await text(page, "#wait-summary"), "5초");
});

test("switching automatic watching starts or stops the watch service", async () => {
  const page = await env.openPage();
  await page.click("#auto-watch");
  await waitForCall(page, "start_auto_watch");
  assert.deepEqual(await callsAfterStart(page), ["save_settings", "app_info", "start_auto_watch"]);
  assert.equal((await lastSaved(page)).autoWatchEnabled, true);
  assert.equal(await text(page, "#watch-status"), "자동 감시 중 (1개)");

  await page.click("#auto-watch");
  await waitForCall(page, "stop_auto_watch");
  assert.equal((await lastSaved(page)).autoWatchEnabled, false);
  assert.equal(await text(page, "#watch-status"), "수동 검사 우선");
});

test("a click anywhere on a checkbox row operates its checkbox", async () => {
  const page = await env.openPage();
  await page.click(".general-settings .setting-row:has(#launch-at-login) .row-label");
  await waitForCall(page, "save_settings");
  assert.equal((await lastSaved(page)).launchAtLogin, true);
});

test("the page adopts the settings the shell stored", async () => {
  const stored = { watchFolders: [folder("/kept")], autoWatchEnabled: false, launchAtLogin: false,
    stabilizationWaitMs: 10000, defaultRecursive: true };
  const page = await env.openPage({ answers: { save_settings: { ok: stored } } });
  await page.selectOption("#wait-time", "1000");
  await waitForCall(page, "auto_watch_status", 2);
  assert.equal(await page.locator("#wait-time").inputValue(), "10000");
  assert.equal(await text(page, "#folder-count"), "1개");
  assert.equal(await text(page, "#selected-folder"), "/kept");
});

test("a failed save keeps the user's change, shows nothing, and the next save sends it again", async () => {
  const page = await env.openPage({
    queues: { save_settings: [{ error: "failed to enable launch at login: denied" }] },
  });
  const message = await text(page, "#message");
  await page.click("#launch-at-login");
  await waitForCall(page, "save_settings");
  await page.click('.tab[data-tab="folders"]');
  await page.click("#default-recursive");
  await waitForCall(page, "save_settings", 2);
  await waitForCall(page, "auto_watch_status", 2);

  assert.equal(await page.isChecked("#launch-at-login"), true);
  assert.equal(await text(page, "#message"), message);
  const saved = await lastSaved(page);
  assert.equal(saved.launchAtLogin, true);
  assert.equal(saved.defaultRecursive, false);
});

for (const autoWatchEnabled of [true, false]) {
  test(`a selected folder's switches save and ${autoWatchEnabled ? "re-sync" : "only query"} the watch`, async () => {
    const settings = { watchFolders: [folder("/a"), folder("/b")], autoWatchEnabled };
    const page = await env.openPage({ settings });
    await page.click('.tab[data-tab="folders"]');
    await page.click("#selected-folder-recursive");
    await waitForCall(page, "save_settings");
    await page.click("#selected-folder-enabled");
    await waitForCall(page, "save_settings", 2);
    const watchCall = autoWatchEnabled ? "start_auto_watch" : "auto_watch_status";
    await waitForCall(page, watchCall, autoWatchEnabled ? 2 : 3);
    assert.deepEqual(await callsAfterStart(page), [
      "save_settings", "app_info", watchCall, "save_settings", "app_info", watchCall,
    ]);
    assert.deepEqual((await lastSaved(page)).watchFolders, [
      { path: "/a", recursive: false, enabled: false },
      { path: "/b", recursive: true, enabled: true },
    ]);
    assert.match(await page.getAttribute("#folder-list li:first-child", "class"), /is-disabled/);
  });
}

test("settings another process stored are loaded again when the shell says they changed", async () => {
  const stored = { watchFolders: [folder("/srv/new")], autoWatchEnabled: true, launchAtLogin: false,
    stabilizationWaitMs: 1000, defaultRecursive: true };
  const page = await env.openPage({ queues: {
    load_settings: [{ ok: defaultSettings() }, { ok: stored }],
    auto_watch_status: [{ ok: { running: false, folderCount: 0 } }, { ok: { running: true, folderCount: 1 } }],
  } });
  await page.click('.tab[data-tab="folders"]');
  await emit(page, "settings-changed", stored);
  await waitForCall(page, "auto_watch_status", 2);
  assert.deepEqual(await callsAfterStart(page), ["load_settings", "auto_watch_status"]);
  assert.equal(await text(page, "#folder-count"), "1개");
  assert.equal(await text(page, "#selected-folder"), "/srv/new");
  assert.equal(await page.locator("#wait-time").inputValue(), "1000");
  assert.equal(await text(page, "#watch-status"), "자동 감시 중 (1개)");
});

test("a save says what the page's copy was read as: the settings loaded, then those last stored", async () => {
  const loaded = { watchFolders: [folder("/w")], autoWatchEnabled: false, launchAtLogin: false,
    stabilizationWaitMs: 3000, defaultRecursive: true };
  const stored = { ...loaded, watchFolders: [folder("/w"), folder("/added/elsewhere")], stabilizationWaitMs: 5000 };
  const page = await env.openPage({ settings: loaded, answers: { save_settings: { ok: stored } } });
  await page.click('.tab[data-tab="general"]');
  await page.selectOption("#wait-time", "5000");
  await waitForCall(page, "auto_watch_status", 2);
  let saves = await callsOf(page, "save_settings");
  assert.deepEqual(saves[0].args.base, loaded);
  assert.equal(saves[0].args.settings.stabilizationWaitMs, 5000);

  await page.click("#launch-at-login");
  await waitForCall(page, "save_settings", 2);
  saves = await callsOf(page, "save_settings");
  assert.deepEqual(saves[1].args.base, stored);
  assert.deepEqual(saves[1].args.settings, { ...stored, launchAtLogin: true });
});
