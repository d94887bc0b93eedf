import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, folder, emit, waitForPending, settle, text } from "../support/harness.mjs";

const env = usePage();

const ROOT = "/home/tester/내려받기";
const nfd = (name) => name.normalize("NFD");

function target(parent, name, { final = name, collision = false } = {}) {
  return { kind: "file", path: `${parent}/${nfd(name)}`, parentPath: parent, originalName: nfd(name),
    normalizedName: name, finalName: final, collision };
}

// `count` planned renames in walk order, every `collisionEvery`-th one a collision.
function manyTargets(count, collisionEvery) {
  return Array.from({ length: count }, (_, i) => {
    const collision = collisionEvery > 0 && i % collisionEvery === collisionEvery - 1;
    return target(`${ROOT}/폴더${i % 7}`, `사진${i}.jpg`, { final: collision ? `사진${i}_1.jpg` : `사진${i}.jpg`, collision });
  });
}

async function rows(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#targets > li"), (row) => ({
    text: row.textContent,
    className: row.className,
    folder: row.dataset.folder ?? null,
    tag: row.dataset.tag ?? null,
  })));
}

async function openAndScan(answer, settings = { watchFolders: [folder(ROOT)] }) {
  const page = await env.openPage({ settings, answers: { scan_folder: { defer: true } } });
  await page.click('.tab[data-tab="folders"]');
  await page.click("#scan-folder");
  await waitForPending(page, "scan_folder");
  await settle(page, "scan_folder", answer);
  await page.waitForFunction(() => document.getElementById("scan-folder").textContent === "검사");
  return page;
}

test("a planned rename shows its folder below the selected one and marks the composition", async () => {
  const page = await openAndScan({ ok: [
    target(ROOT, "보고서.txt"),
    target(`${ROOT}/2024/여름`, "사진.jpg"),
    target(`${ROOT}/겨울`, "사진.jpg", { final: "사진_1.jpg", collision: true }),
    target("/elsewhere", "메모.md"),
  ] });
  assert.deepEqual(await rows(page), [
    { text: `충돌 처리: ${nfd("사진.jpg")} → 사진_1.jpg`, className: "target-row is-collision is-renamed", folder: "겨울", tag: "NFD→NFC" },
    { text: `변환 예정: ${nfd("보고서.txt")} → 보고서.txt`, className: "target-row", folder: null, tag: "NFD→NFC" },
    { text: `변환 예정: ${nfd("사진.jpg")} → 사진.jpg`, className: "target-row", folder: "2024/여름", tag: "NFD→NFC" },
    // Outside every saved folder: the whole folder path.
    { text: `변환 예정: ${nfd("메모.md")} → 메모.md`, className: "target-row", folder: "/elsewhere", tag: "NFD→NFC" },
  ]);
  assert.equal(await text(page, "#result-summary"), "충돌 처리 1개 · 변환 예정 3개");
  // The folder and the tag are drawn beside the name.
  const drawn = await page.evaluate(() => {
    const row = document.querySelector("#targets > li:nth-child(3)");
    return [getComputedStyle(row, "::before").content, getComputedStyle(row, "::after").content];
  });
  assert.deepEqual(drawn, ['"NFD→NFC"', '"2024/여름"']);
});

test("outcomes list failures first, then collisions, each with its folder", async () => {
  const page = await env.openPage({ settings: { watchFolders: [folder(ROOT), folder("/srv/공유")] } });
  await emit(page, "manual-results", [
    { status: "success", originalName: nfd("가.txt"), finalName: "가.txt", originalPath: `${ROOT}/${nfd("가.txt")}`, reason: null },
    { status: "collision", originalName: nfd("나.txt"), finalName: "나_1.txt", originalPath: `/srv/공유/하위/${nfd("나.txt")}`, reason: null },
    { status: "failed", originalName: nfd("다.txt"), finalName: "다.txt", originalPath: `${ROOT}/a/${nfd("다.txt")}`, reason: "Changing" },
  ]);
  await page.waitForFunction(() => document.getElementById("result-summary").textContent !== "");
  assert.deepEqual(await rows(page), [
    { text: `실패: ${nfd("다.txt")} → 다.txt (Changing)`, className: "target-row is-failed", folder: "a", tag: null },
    { text: `충돌 처리: ${nfd("나.txt")} → 나_1.txt`, className: "target-row is-collision is-renamed", folder: "하위", tag: "NFD→NFC" },
    { text: `성공: ${nfd("가.txt")} → 가.txt`, className: "target-row", folder: null, tag: "NFD→NFC" },
  ]);
  assert.equal(await text(page, "#result-summary"), "실패 1개 · 충돌 처리 1개 · 성공 1개");
});

test("a long plan draws a page at first, collisions on top, and the rest as the list is scrolled", async () => {
  const page = await openAndScan({ ok: manyTargets(5026, 1000) });
  assert.equal(await text(page, "#message"), "5026개 항목을 정리할 수 있습니다.");
  assert.equal(await text(page, "#result-summary"), "충돌 처리 5개 · 변환 예정 5,021개");
  const first = await rows(page);
  assert.equal(first.length, 201);
  assert.deepEqual(first.slice(0, 5).map((row) => row.className), Array(5).fill("target-row is-collision is-renamed"));
  assert.equal(first[5].className, "target-row");
  assert.equal(first.at(-1).text, "4,826개 더 보기");

  await page.evaluate(() => {
    const list = document.getElementById("targets");
    list.scrollTop = list.scrollHeight;
  });
  await page.waitForFunction(() => document.querySelectorAll("#targets > .target-row").length === 400);
  // The button draws the next page (pressed where it is, without scrolling the list).
  const pressMore = () => page.evaluate(() => document.querySelector("#targets .more-button").click());
  await pressMore();
  assert.equal(await page.locator("#targets > .target-row").count(), 600);
  assert.equal(await text(page, "#targets > .more-row"), "4,426개 더 보기");
  // Every planned rename can be reached.
  while ((await page.locator("#targets .more-button").count()) > 0) await pressMore();
  assert.equal(await page.locator("#targets > .target-row").count(), 5026);
});

test("the result list scrolls under the wheel and the keys, and its last button can be reached", async () => {
  const page = await openAndScan({ ok: manyTargets(450, 0) });
  const scrollTop = () => page.evaluate(() => document.getElementById("targets").scrollTop);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("targets")).overflowY), "auto");
  const box = await page.locator("#targets").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 40));
  await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => document.getElementById("targets").scrollTop > 0);

  await page.focus("#targets");
  const before = await scrollTop();
  await page.keyboard.press("PageDown");
  await page.waitForFunction((top) => document.getElementById("targets").scrollTop > top, before);
  // End, again and again, draws the list a page at a time until the whole list is there.
  const drawn = () => page.locator("#targets > .target-row").count();
  for (let round = 0; round < 40 && (await drawn()) < 450; round += 1) {
    await page.keyboard.press("End");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
  assert.equal(await drawn(), 450);
  await page.keyboard.press("End");
  await page.waitForFunction(() => {
    const list = document.getElementById("targets");
    return list.scrollHeight - list.scrollTop - list.clientHeight < 2;
  });
});

test("after a scan the results' heading is brought into view in the small window", async () => {
  const page = await openAndScan({ ok: manyTargets(300, 0) }, {
    watchFolders: [folder(ROOT), folder("/b"), folder("/c"), folder("/d"), folder("/e")],
  });
  const place = await page.evaluate(() => {
    const panel = document.querySelector(".tab-panel.active").getBoundingClientRect();
    const heading = document.getElementById("result-heading").getBoundingClientRect();
    const list = document.getElementById("targets").getBoundingClientRect();
    return { headingShown: heading.top >= panel.top && heading.bottom <= panel.bottom, listBottom: list.bottom <= panel.bottom + 1 };
  });
  assert.deepEqual(place, { headingShown: true, listBottom: true });
});

const FAILURES = [
  { error: `failed to read ${ROOT}: No such file or directory (os error 2)`, mark: "찾을 수 없음" },
  { error: `failed to read ${ROOT}: Not a directory (os error 20)`, mark: "찾을 수 없음" },
  { error: `failed to read ${ROOT}: Permission denied (os error 13)`, mark: "읽을 수 없음" },
  { error: `failed to read ${ROOT}: Input/output error (os error 5)`, mark: null },
];
for (const { error, mark } of FAILURES) {
  test(`a scan failing with "${error.slice(-30)}" reads as an error${mark ? ` and marks the folder ${mark}` : ""}`, async () => {
    const page = await openAndScan({ error });
    const message = await page.evaluate(() => {
      const element = document.getElementById("message");
      return { text: element.textContent, role: element.getAttribute("role"), error: element.classList.contains("is-error") };
    });
    assert.deepEqual(message, { text: `오류: ${error}`, role: "alert", error: true });
    const row = page.locator("#folder-list .folder-row").first();
    assert.equal(await row.locator(".folder-problem").count(), mark ? 1 : 0);
    if (mark) {
      assert.equal(await row.locator(".folder-problem").textContent(), mark);
      assert.match(await row.getAttribute("class"), /is-missing/);
    }
  });
}

test("a scan that gets through again clears the mark and the error style", async () => {
  const page = await env.openPage({
    settings: { watchFolders: [folder(ROOT)] },
    queues: { scan_folder: [{ error: `failed to read ${ROOT}: No such file or directory (os error 2)` }, { ok: [] }] },
  });
  await page.click('.tab[data-tab="folders"]');
  await page.click("#scan-folder");
  await page.waitForSelector("#folder-list .folder-problem");
  await page.click("#scan-folder");
  await page.waitForFunction(() => document.getElementById("message").textContent === "정리할 파일명이나 폴더명이 없습니다.");
  assert.equal(await page.locator("#folder-list .folder-problem").count(), 0);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("message").getAttribute("role"),
    document.getElementById("message").className]), ["status", "message"]);
});

test("update and web-site failures take the error style", async () => {
  const page = await env.openPage({ updater: true, answers: {
    "updater.check": { error: "network down" }, open_website: { error: "no browser" } } });
  await page.click('.tab[data-tab="about"]');
  await page.click("#check-update");
  await page.waitForSelector("#update-state.is-error");
  assert.equal(await text(page, "#update-state"), "확인 실패");
  assert.match(await page.getAttribute("#update-progress-detail", "class"), /is-error/);
  await page.click("#website-link");
  await page.waitForFunction(() => document.getElementById("update-state").textContent === "웹사이트 열기 실패");
  assert.match(await page.getAttribute("#update-state", "class"), /is-error/);
});

test("opening the folder tab marks the saved folders the core reports gone, unreadable or not answering", async () => {
  const page = await env.openPage({
    settings: { watchFolders: [folder("/there"), folder("/gone"), folder("/locked"), folder("/share")] },
    queues: { saved_folder_states: [{ ok: [
      { path: "/there", problem: null }, { path: "/gone", problem: "missing" }, { path: "/locked", problem: "unreadable" },
      { path: "/share", problem: "unresponsive" },
    ] }, { ok: [{ path: "/there", problem: null }, { path: "/gone", problem: null }, { path: "/locked", problem: null },
      { path: "/share", problem: null }] }] },
  });
  await page.click('.tab[data-tab="folders"]');
  await page.waitForSelector("#folder-list .folder-problem");
  const marks = () => page.evaluate(() => Array.from(document.querySelectorAll("#folder-list .folder-row"),
    (row) => row.querySelector(".folder-problem")?.textContent ?? null));
  assert.deepEqual(await marks(), [null, "찾을 수 없음", "읽을 수 없음", "확인할 수 없음"]);
  // Shown again later: the folders are back.
  await page.keyboard.press("Control+1");
  await page.keyboard.press("Control+2");
  await page.waitForFunction(() => document.querySelectorAll("#folder-list .folder-problem").length === 0);
  assert.deepEqual(await marks(), [null, null, null, null]);
});

test("a subfolder's error does not mark the saved folder", async () => {
  const page = await openAndScan({ error: `failed to read ${ROOT}/하위: No such file or directory (os error 2)` });
  assert.equal(await page.locator("#folder-list .folder-problem").count(), 0);
  assert.equal(await text(page, "#message"), `오류: failed to read ${ROOT}/하위: No such file or directory (os error 2)`);
});
