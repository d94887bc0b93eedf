import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, folder, emit, waitForCall, text } from "../support/harness.mjs";

const env = usePage();

// A name that would run script, close an attribute or decode as an entity if it were markup.
const HOSTILE = `<img src=x onerror="window.__injected=1">&amp; 'q' "dq" </li>`;
const PATH = `/tmp/${HOSTILE}`;

test("names with markup characters are shown literally everywhere", async () => {
  const entry = { status: "failed", originalName: HOSTILE, finalName: `${HOSTILE} (1)`, reason: `bad <b>&` };
  const page = await env.openPage({
    settings: { watchFolders: [folder(PATH)] },
    answers: {
      scan_folder: { ok: [{ originalName: HOSTILE, finalName: HOSTILE, collision: true }] },
      recent_logs: { ok: [{ timestampMs: 1714000000000, ...entry }] },
    },
  });
  await page.click('.tab[data-tab="folders"]');

  assert.equal(await text(page, "#folder-list .folder-meta"), PATH);
  assert.equal(await text(page, "#folder-list .folder-name"), HOSTILE.split("/").pop());
  assert.equal(await text(page, "#selected-folder"), PATH);

  await page.click("#scan-folder");
  await waitForCall(page, "scan_folder");
  await page.waitForFunction(() => !document.getElementById("normalize-folder").disabled);
  assert.deepEqual(await page.locator("#targets > li").allTextContents(), [`충돌 처리: ${HOSTILE} → ${HOSTILE}`]);

  await emit(page, "normalize-progress", { phase: "item", completed: 1, total: 1, currentName: HOSTILE,
    finalName: HOSTILE, status: "success", reason: HOSTILE });
  const detail = `성공: ${HOSTILE} → ${HOSTILE} · ${HOSTILE}`;
  assert.equal(await text(page, "#progress-detail"), detail);
  assert.equal(await page.getAttribute("#progress-detail", "title"), detail);

  await emit(page, "manual-results", [entry]);
  await page.waitForFunction(() => document.getElementById("message").textContent.startsWith("즉시"));
  assert.deepEqual(await page.locator("#targets > li").allTextContents(),
    [`실패: ${HOSTILE} → ${HOSTILE} (1) (bad <b>&)`]);

  const row = page.locator("#logs .log-row");
  assert.equal(await row.count(), 1);
  assert.equal(await row.locator(".log-message").textContent(), "실패: bad <b>&");
  assert.equal(await row.locator(".log-change").textContent(), `${HOSTILE} → ${HOSTILE} (1)`);
  assert.ok((await row.getAttribute("title")).endsWith(` · 실패: bad <b>& · ${HOSTILE} → ${HOSTILE} (1)`));

  const injected = await page.evaluate(() => ({
    flag: window.__injected ?? null,
    images: document.querySelectorAll("img:not(.brand-mark):not(.about-logo)").length,
    bold: document.querySelectorAll("b").length,
  }));
  assert.deepEqual(injected, { flag: null, images: 0, bold: 0 });
});

test("log rows show the ko-KR time, the status with its reason, and the change", async () => {
  const logs = [
    { timestampMs: Date.UTC(2024, 3, 25, 0, 6), status: "success", reason: null, originalName: "a", finalName: "b" },
    { timestampMs: Date.UTC(2024, 11, 1, 14, 30), status: "dry-run", reason: "", originalName: "c", finalName: "c" },
    { timestampMs: Date.UTC(2024, 0, 2, 3, 4), status: null, reason: "Missing", originalName: "d", finalName: "e" },
  ];
  const page = await env.openPage({ answers: { recent_logs: { ok: logs } } });
  const rows = await page.evaluate(() => Array.from(document.querySelectorAll("#logs .log-row"), (row) => ({
    cells: Array.from(row.children, (cell) => [cell.className, cell.textContent]),
    title: row.title,
  })));
  const expected = await page.evaluate((entries) => entries.map((entry) => {
    const moment = new Date(entry.timestampMs);
    return {
      time: moment.toLocaleString("ko-KR", { month: "numeric", day: "numeric", hour: "numeric", minute: "2-digit" }),
      full: moment.toLocaleString("ko-KR"),
    };
  }), logs);
  assert.deepEqual(rows, [
    { cells: [["log-time", expected[0].time], ["log-message", "성공"], ["log-change", "a → b"]],
      title: `${expected[0].full} · 성공 · a → b` },
    { cells: [["log-time", expected[1].time], ["log-message", "검사"], ["log-change", "c → c"]],
      title: `${expected[1].full} · 검사 · c → c` },
    { cells: [["log-time", expected[2].time], ["log-message", "처리: Missing"], ["log-change", "d → e"]],
      title: `${expected[2].full} · 처리: Missing · d → e` },
  ]);
  // Seoul time: 2024-04-25 09:06.
  assert.match(expected[0].time, /4\. 25\. 오전 9:06/);
});
