import { test } from "node:test";
import assert from "node:assert/strict";
import {
  usePage, appInfo, callNames, callsOf, waitForCall, waitForPending, settle, text,
} from "../support/harness.mjs";

const env = usePage();

const OFFER = { rid: 7, currentVersion: "0.1.3", version: "0.2.0", date: null, body: "", rawJson: {} };
const PLATFORMS_ERROR =
  'None of the fallback platforms `["linux-x86_64-app", "linux-x86_64"]` were found in the response `platforms` object';

async function updateArea(page) {
  return page.evaluate(() => {
    const state = document.getElementById("update-state");
    const caption = document.getElementById("update-progress-detail");
    const bar = document.getElementById("update-progress-bar");
    return {
      state: state.textContent,
      stateTip: state.getAttribute("title"),
      rowHidden: document.getElementById("update-progress").hidden,
      caption: caption.textContent,
      captionTip: caption.getAttribute("title"),
      bar: [bar.value, bar.max],
      button: document.getElementById("check-update").disabled ? "disabled" : "enabled",
    };
  });
}

async function openAbout(options) {
  const page = await env.openPage(options);
  await page.click('.tab[data-tab="about"]');
  return page;
}

async function download(page, event) {
  await page.evaluate((value) => window.__testBridge.download(value), event);
}

for (const updater of [undefined, "without-check"]) {
  test(`without ${updater ? "a check operation" : "an update facility"} the check says it is unavailable`, async () => {
    const page = await openAbout({ updater });
    await page.click("#check-update");
    assert.deepEqual(await updateArea(page), {
      state: "사용할 수 없음", stateTip: "업데이트 플러그인을 불러오지 못했습니다.",
      rowHidden: true, caption: "대기 중", captionTip: null, bar: [0, 1], button: "enabled",
    });
  });
}

test("no update: checking, then up to date", async () => {
  const page = await openAbout({ updater: true, answers: { "updater.check": { defer: true } } });
  await page.click("#check-update");
  await waitForPending(page, "updater.check");
  assert.deepEqual(await updateArea(page), {
    state: "확인 중", stateTip: null, rowHidden: true, caption: "대기 중", captionTip: null, bar: [0, 1], button: "disabled",
  });
  await settle(page, "updater.check", { ok: null });
  await page.waitForFunction(() => !document.getElementById("check-update").disabled);
  assert.equal((await updateArea(page)).state, "최신 버전");
});

test("a new version downloads with progress, installs and restarts the application", async () => {
  const page = await openAbout({
    updater: true,
    answers: { "updater.check": { ok: OFFER }, downloadAndInstall: { defer: true } },
  });
  await page.click("#check-update");
  await waitForPending(page, "downloadAndInstall");
  assert.deepEqual(await updateArea(page), {
    state: "새 버전 0.2.0", stateTip: null, rowHidden: false, caption: "다운로드 준비 중",
    captionTip: "다운로드 준비 중", bar: [0, 1], button: "disabled",
  });

  const steps = [
    [{ event: "Started", data: { contentLength: 1000 } }, "다운로드 중", [0, 1000]],
    [{ event: "Progress", data: { chunkLength: 400 } }, "다운로드 중", [400, 1000]],
    [{ event: "Progress", data: { chunkLength: 600 } }, "다운로드 중", [1000, 1000]],
    [{ event: "Finished" }, "설치 중", [1000, 1000]],
  ];
  for (const [event, caption, bar] of steps) {
    await download(page, event);
    const area = await updateArea(page);
    assert.deepEqual([area.caption, area.bar], [caption, bar], event.event);
  }

  await settle(page, "downloadAndInstall", { ok: null });
  await waitForCall(page, "restart_app");
  assert.equal((await updateArea(page)).state, "재시작 중");
  assert.equal((await updateArea(page)).button, "disabled");
  // The page listens for the download's progress before it asks for the install.
  assert.deepEqual((await callNames(page)).slice(-4),
    ["updater.check", "listen:update-download", "downloadAndInstall", "restart_app"]);
  // Once the install has answered, progress no longer reaches the page.
  assert.equal(await page.evaluate(() => window.__testBridge.emit("update-download", { event: "Finished" })), 0);
});

test("a download without a length grows against the downloaded amount", async () => {
  const page = await openAbout({
    updater: true,
    answers: { "updater.check": { ok: OFFER }, downloadAndInstall: { defer: true } },
  });
  await page.click("#check-update");
  await waitForPending(page, "downloadAndInstall");
  const steps = [
    [{ event: "Started", data: { contentLength: null } }, [0, 1]],
    [{ event: "Progress", data: { chunkLength: 300 } }, [300, 300]],
    [{ event: "Progress", data: { chunkLength: "junk" } }, [300, 300]],
    [{ event: "Progress", data: { chunkLength: 200 } }, [500, 500]],
    [{ event: "Finished", data: null }, [500, 500]],
  ];
  for (const [event, bar] of steps) {
    await download(page, event);
    assert.deepEqual((await updateArea(page)).bar, bar, JSON.stringify(event));
  }
});

const FAILURES = [
  { name: "a release without this platform", answers: { "updater.check": { error: PLATFORMS_ERROR } },
    error: PLATFORMS_ERROR, caption: "배포 파일 확인 필요" },
  { name: "an unreachable endpoint", answers: { "updater.check": { error: "error sending request for url" } },
    error: "error sending request for url", caption: "업데이트 정보를 확인할 수 없습니다." },
  { name: "a failed signature check",
    answers: { "updater.check": { ok: OFFER }, downloadAndInstall: { error: "signature verification failed" } },
    error: "signature verification failed", caption: "업데이트 정보를 확인할 수 없습니다." },
  { name: "a failed restart",
    answers: { "updater.check": { ok: OFFER }, downloadAndInstall: { ok: null }, restart_app: { error: "failed to lock instance state" } },
    error: "failed to lock instance state", caption: "업데이트 정보를 확인할 수 없습니다." },
];
for (const { name, answers, error, caption } of FAILURES) {
  test(`update check: ${name} ends in "확인 실패"`, async () => {
    const page = await openAbout({ updater: true, answers });
    await page.click("#check-update");
    await page.waitForFunction(() => document.getElementById("update-state").textContent === "확인 실패");
    const area = await updateArea(page);
    assert.deepEqual(
      { ...area, bar: undefined },
      { state: "확인 실패", stateTip: error, rowHidden: false, caption, captionTip: error, bar: undefined, button: "enabled" },
    );
  });
}

test("a second check starts from a hidden, reset progress row", async () => {
  const page = await openAbout({
    updater: true,
    queues: { "updater.check": [{ error: "boom" }, { defer: true }] },
  });
  await page.click("#check-update");
  await page.waitForFunction(() => document.getElementById("update-state").textContent === "확인 실패");
  await page.click("#check-update");
  await waitForPending(page, "updater.check");
  assert.deepEqual(await updateArea(page), {
    state: "확인 중", stateTip: null, rowHidden: true, caption: "대기 중", captionTip: null, bar: [0, 1], button: "disabled",
  });
});

test("the website link asks the core to open the site instead of navigating", async () => {
  const page = await openAbout({ queues: { open_website: [{ ok: null }, { error: "failed to open https://daongyeol.example: No such file or directory (os error 2)" }] } });
  const address = page.url();
  assert.equal(await page.getAttribute("#website-link", "rel"), "noreferrer");
  assert.equal(await text(page, "#website-link"), appInfo().website, "the address open_website opens");
  assert.equal(await page.getAttribute("#website-link", "href"), appInfo().website);

  await page.click("#website-link");
  await waitForCall(page, "open_website");
  assert.equal(page.url(), address);
  assert.equal((await updateArea(page)).state, "확인 전");

  await page.click("#website-link");
  await page.waitForFunction(() => document.getElementById("update-state").textContent === "웹사이트 열기 실패");
  assert.equal(await page.getAttribute("#update-state", "title"),
    "failed to open https://daongyeol.example: No such file or directory (os error 2)");
  assert.equal((await callsOf(page, "open_website")).length, 2);
  assert.equal(page.url(), address);
});

for (const [managedBy, tip] of [
  ["apt", "패키지 관리자(apt)로 업데이트합니다."],
  ["", "이 복사본은 설치한 방법(관리자)으로 업데이트합니다."],
]) {
  test(`a copy the system updates (${managedBy || "no package manager"}) says so and installs nothing`, async () => {
    const page = await openAbout({ updater: true, managedBy, answers: { "updater.check": { ok: OFFER } } });
    assert.deepEqual(await updateArea(page), {
      state: "시스템 패키지로 관리됨", stateTip: tip, rowHidden: true, caption: "대기 중", captionTip: null,
      bar: [0, 1], button: "enabled",
    });
    await page.click("#check-update");
    await page.waitForFunction(() => document.getElementById("update-state").textContent === "새 버전 0.2.0");
    await page.waitForFunction(() => !document.getElementById("check-update").disabled);
    assert.deepEqual(await updateArea(page), {
      state: "새 버전 0.2.0", stateTip: tip, rowHidden: true, caption: "대기 중", captionTip: null,
      bar: [0, 1], button: "enabled",
    });
    const names = await callNames(page);
    assert.ok(!names.includes("downloadAndInstall"), names.join(", "));
    assert.ok(!names.includes("restart_app"), names.join(", "));
  });
}
