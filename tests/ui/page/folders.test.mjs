import { test } from "node:test";
import assert from "node:assert/strict";
import {
  usePage, folder, callNames, callsOf, waitForCall, text,
} from "../support/harness.mjs";

const env = usePage();

async function savedFolders(page) {
  const saves = await callsOf(page, "save_settings");
  return saves[saves.length - 1].args.settings.watchFolders;
}

async function folderRows(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#folder-list li"), (row) => ({
    className: row.className,
    index: row.dataset.index ?? null,
    name: row.querySelector(".folder-name")?.textContent ?? null,
    path: row.querySelector(".folder-meta")?.textContent ?? null,
    badges: Array.from(row.querySelectorAll(".folder-badges > *"), (badge) => badge.textContent),
  })));
}

async function openFolders(options) {
  const page = await env.openPage(options);
  await page.click('.tab[data-tab="folders"]');
  return page;
}

const FILLERS = [
  { count: 0, rows: 5 },
  { count: 1, rows: 3 },
  { count: 2, rows: 3 },
  { count: 4, rows: 4 },
];
for (const { count, rows } of FILLERS) {
  test(`${count} saved folders fill ${rows} rows`, async () => {
    const watchFolders = Array.from({ length: count }, (_, i) => folder(`/f${i}`));
    const page = await openFolders({ settings: { watchFolders } });
    const list = await folderRows(page);
    assert.equal(list.length, rows);
    assert.equal(list.filter((row) => row.className.split(" ").includes("empty-row")).length, rows - count);
  });
}

test("folder rows show name, path and badges, and mark the selected row", async () => {
  const page = await openFolders({
    settings: { watchFolders: [folder("/home/me/사진/"), folder("/srv/공유", { enabled: false, recursive: false })] },
  });
  assert.deepEqual(await folderRows(page), [
    { className: "folder-row is-enabled is-selected", index: "0", name: "사진", path: "/home/me/사진/",
      badges: ["감시 켬", "하위 폴더 포함"] },
    { className: "folder-row is-disabled", index: "1", name: "공유", path: "/srv/공유",
      badges: ["감시 끔", "현재 폴더만"] },
    { className: "empty-row", index: null, name: null, path: null, badges: [] },
  ]);
});

test("a click on a folder row selects it; a click on a filler does nothing", async () => {
  const page = await openFolders({
    settings: { watchFolders: [folder("/a"), folder("/b", { enabled: false, recursive: false })] },
  });
  await page.click("#folder-list li[data-index='1'] .folder-meta");
  assert.equal(await text(page, "#selected-folder"), "/b");
  assert.equal(await page.isChecked("#selected-folder-enabled"), false);
  assert.equal(await page.isChecked("#selected-folder-recursive"), false);
  assert.match(await page.getAttribute("#folder-list li[data-index='1']", "class"), /is-selected/);
  assert.doesNotMatch(await page.getAttribute("#folder-list li[data-index='0']", "class"), /is-selected/);

  await page.click("#folder-list .empty-row");
  assert.equal(await text(page, "#selected-folder"), "/b");
});

test("adding three folders of which one is saved adds two and selects the last new one", async () => {
  const page = await openFolders({
    settings: { watchFolders: [folder("/saved")], defaultRecursive: false },
    answers: { "dialog.open": { ok: ["/saved", "/new-1", "/new-2"] } },
  });
  await page.click("#choose-folder");
  await page.waitForFunction(() => document.getElementById("message").textContent.includes("폴더를 추가"));

  assert.deepEqual((await callsOf(page, "dialog.open"))[0].args,
    { directory: true, multiple: true, title: "감시할 폴더 추가" });
  assert.equal(await text(page, "#message"), "2개 폴더를 추가했습니다. 먼저 검사해보세요.");
  assert.deepEqual(await savedFolders(page), [
    folder("/saved"),
    { path: "/new-1", recursive: false, enabled: true },
    { path: "/new-2", recursive: false, enabled: true },
  ]);
  assert.equal(await text(page, "#selected-folder"), "/new-2");
  assert.equal(await text(page, "#folder-count"), "3개");
});

const REPEATS = [
  { chosen: ["/b", "/a"], saved: ["/a", "/b"], selected: "/b", message: "이미 저장된 폴더입니다. 먼저 검사해보세요." },
  { chosen: ["/n", "/n"], saved: ["/a", "/b", "/n"], selected: "/n", message: "1개 폴더를 추가했습니다. 먼저 검사해보세요." },
  { chosen: "/single", saved: ["/a", "/b", "/single"], selected: "/single", message: "1개 폴더를 추가했습니다. 먼저 검사해보세요." },
];
for (const { chosen, saved, selected, message } of REPEATS) {
  test(`choosing ${JSON.stringify(chosen)} saves ${saved.length} folders`, async () => {
    const page = await openFolders({
      settings: { watchFolders: [folder("/a"), folder("/b")] },
      answers: { "dialog.open": { ok: chosen } },
    });
    await page.click("#choose-folder");
    await page.waitForFunction(() => document.getElementById("message").textContent.includes("먼저 검사"));
    assert.equal(await text(page, "#message"), message);
    assert.deepEqual((await savedFolders(page)).map((entry) => entry.path), saved);
    assert.equal(await text(page, "#selected-folder"), selected);
  });
}

test("cancelling the folder dialog changes nothing and saves nothing", async () => {
  const page = await openFolders({ settings: { watchFolders: [folder("/a")] } });
  const message = await text(page, "#message");
  await page.click("#choose-folder");
  await waitForCall(page, "dialog.open");
  // A later action on the page: the dialog's answer has been handled once this one is seen.
  await page.evaluate(() => document.getElementById("refresh-logs").click());
  await waitForCall(page, "recent_logs", 2);
  assert.equal((await callNames(page)).includes("save_settings"), false);
  assert.equal(await text(page, "#message"), message);
});

test("adding with automatic watching on re-syncs the watch service", async () => {
  const page = await openFolders({
    settings: { autoWatchEnabled: true },
    answers: { "dialog.open": { ok: "/x" } },
  });
  await page.click("#choose-folder");
  await waitForCall(page, "start_auto_watch");
  const names = await callNames(page);
  assert.deepEqual(names.slice(-3), ["save_settings", "app_info", "start_auto_watch"]);
});

const REMOVALS = [
  { remove: "/a", selected: "/b", left: ["/b", "/c"] },
  { remove: "/b", selected: "/a", left: ["/a", "/c"] },
  { remove: "/c", selected: "/b", left: ["/a", "/b"] },
];
for (const { remove, selected, left } of REMOVALS) {
  test(`removing ${remove} of three selects ${selected}`, async () => {
    const page = await openFolders({ settings: { watchFolders: [folder("/a"), folder("/b"), folder("/c")] } });
    await page.click(`#folder-list li[data-index='${["/a", "/b", "/c"].indexOf(remove)}']`);
    await page.click("#remove-selected-folder");
    await page.waitForFunction(() => document.getElementById("message").textContent === "선택한 폴더를 삭제했습니다.");
    assert.deepEqual((await savedFolders(page)).map((entry) => entry.path), left);
    assert.equal(await text(page, "#selected-folder"), selected);
    assert.equal(await page.locator("#folder-list .is-selected .folder-meta").textContent(), selected);
  });
}

test("removing the last folder leaves no selection", async () => {
  const page = await openFolders({ settings: { watchFolders: [folder("/only")] } });
  await page.click("#remove-selected-folder");
  await page.waitForFunction(() => document.getElementById("message").textContent === "저장된 폴더가 없습니다.");
  assert.deepEqual(await savedFolders(page), []);
  assert.equal(await text(page, "#selected-folder"), "선택된 폴더가 없습니다.");
  assert.equal(await text(page, "#folder-count"), "0개");
  for (const id of ["remove-selected-folder", "scan-folder", "normalize-folder", "selected-folder-enabled", "selected-folder-recursive"]) {
    assert.equal(await page.isDisabled(`#${id}`), true, id);
  }
  assert.equal(await page.locator("#folder-list .empty-row").count(), 5);
  // The empty list says how to add a folder, in its first row and as its description.
  assert.equal(await text(page, "#folder-list .empty-row.has-hint"), "아래 + 버튼으로 감시할 폴더를 추가하세요.");
  assert.equal(await page.getAttribute("#folder-list", "aria-description"), "아래 + 버튼으로 감시할 폴더를 추가하세요.");
  assert.equal(await page.isVisible("#folder-list .empty-row.has-hint"), true);
});

test("selecting another folder forgets the scan and hides the result box", async () => {
  const page = await openFolders({
    settings: { watchFolders: [folder("/a"), folder("/b")] },
    answers: { scan_folder: { ok: [{ originalName: "x", finalName: "y", collision: false }] } },
  });
  await page.click("#scan-folder");
  await page.waitForFunction(() => !document.getElementById("normalize-folder").disabled);
  assert.equal(await page.isVisible(".result-box"), true);

  await page.click("#folder-list li[data-index='1']");
  assert.equal(await page.isVisible(".result-box"), false);
  assert.equal(await page.isDisabled("#normalize-folder"), true);
  assert.equal(await page.isEnabled("#scan-folder"), true);
  assert.equal(await text(page, "#targets"), "정리할 항목이 없습니다.");
});
