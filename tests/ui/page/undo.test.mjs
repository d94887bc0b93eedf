import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, folder, callsOf, waitForCall, text } from "../support/harness.mjs";

const env = usePage();

async function savedPaths(page) {
  const saves = await callsOf(page, "save_settings");
  return saves.at(-1).args.settings.watchFolders.map((entry) => entry.path);
}

async function removeRow(page, index) {
  await page.click(`#folder-list li[data-index='${index}']`);
  const saves = (await callsOf(page, "save_settings")).length;
  await page.click("#remove-selected-folder");
  await waitForCall(page, "save_settings", saves + 1);
  await page.waitForSelector("#undo-remove:not([hidden])");
}

const CASES = [
  { remove: 0, left: ["/b", "/c"] },
  { remove: 1, left: ["/a", "/c"] },
  { remove: 2, left: ["/a", "/b"] },
];
for (const { remove, left } of CASES) {
  test(`되돌리기 puts folder ${remove + 1} of three back in its place with its own options`, async () => {
    const folders = [folder("/a"), folder("/b", { enabled: false, recursive: false }), folder("/c")];
    const page = await env.openPage({ settings: { watchFolders: folders, autoWatchEnabled: true } });
    await page.click('.tab[data-tab="folders"]');
    await removeRow(page, remove);
    assert.deepEqual(await savedPaths(page), left);

    await page.click("#undo-remove");
    await page.waitForFunction(() => document.getElementById("message").textContent === "삭제한 폴더를 되돌렸습니다.");
    const saves = await callsOf(page, "save_settings");
    assert.deepEqual(saves.at(-1).args.settings.watchFolders, folders);
    assert.equal(await text(page, "#selected-folder"), folders[remove].path);
    assert.equal(await page.isVisible("#undo-remove"), false);
    // Automatic watching is on: the watch service follows both changes.
    assert.equal((await callsOf(page, "start_auto_watch")).length, 2);
  });
}

test("removing the last folder offers 되돌리기 for eight seconds", async () => {
  const page = await env.openPage({ clock: true, settings: { watchFolders: [folder("/only")] } });
  await page.click('.tab[data-tab="folders"]');
  await removeRow(page, 0);
  assert.equal(await text(page, "#message"), "저장된 폴더가 없습니다.");
  await page.clock.runFor(7900);
  assert.equal(await page.isVisible("#undo-remove"), true);
  await page.clock.runFor(200);
  assert.equal(await page.isVisible("#undo-remove"), false);
  assert.deepEqual(await savedPaths(page), []);
});

test("a second removal replaces the offer: 되돌리기 brings back the folder removed last", async () => {
  const page = await env.openPage({ settings: { watchFolders: [folder("/a"), folder("/b"), folder("/c")] } });
  await page.click('.tab[data-tab="folders"]');
  await removeRow(page, 2);
  await removeRow(page, 0);
  await page.click("#undo-remove");
  await page.waitForFunction(() => document.getElementById("message").textContent === "삭제한 폴더를 되돌렸습니다.");
  assert.deepEqual(await savedPaths(page), ["/a", "/b"]);
});

test("되돌리기 waits while a scan runs", async () => {
  const page = await env.openPage({
    settings: { watchFolders: [folder("/a"), folder("/b")] },
    answers: { scan_folder: { defer: true } },
  });
  await page.click('.tab[data-tab="folders"]');
  await removeRow(page, 1);
  await page.click("#scan-folder");
  await waitForCall(page, "scan_folder");
  assert.equal(await page.isDisabled("#undo-remove"), true);
});

test("removing the last folder with the keyboard keeps the focus in the folder table", async () => {
  const page = await env.openPage({ settings: { watchFolders: [folder("/only")] } });
  await page.click('.tab[data-tab="folders"]');
  await page.focus("#remove-selected-folder");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#undo-remove:not([hidden])");
  assert.equal(await page.evaluate(() => document.activeElement.id), "folder-list");
});
