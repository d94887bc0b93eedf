import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import {
  usePage, folder, emit, waitForPending, settle,
} from "../support/harness.mjs";

const env = usePage();
const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const TABS = ["general", "folders", "logs", "about"];

const SETTINGS = {
  watchFolders: [folder("/home/tester/문서"), folder("/home/tester/사진", { enabled: false, recursive: false })],
  autoWatchEnabled: true,
};
const LOGS = [
  { timestampMs: 1714000000000, status: "success", reason: null, originalName: "회의록.docx", finalName: "회의록.docx" },
  { timestampMs: 1714000060000, status: "failed", reason: "Changing", originalName: "녹음.m4a", finalName: "녹음.m4a" },
];
const TARGETS = [
  { kind: "file", path: "/home/tester/문서/a/기획안.pdf", parentPath: "/home/tester/문서/a",
    originalName: "기획안.pdf".normalize("NFD"), normalizedName: "기획안.pdf", finalName: "기획안.pdf", collision: false },
  { kind: "file", path: "/home/tester/문서/예산.xlsx", parentPath: "/home/tester/문서",
    originalName: "예산.xlsx".normalize("NFD"), normalizedName: "예산.xlsx", finalName: "예산_1.xlsx", collision: true },
];

// The violations axe-core finds at the serious and critical levels, as "rule: target" lines.
async function seriousViolations(page) {
  await page.addScriptTag({ path: AXE });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .flatMap((violation) => violation.nodes.map((node) => `${violation.id}: ${node.target.join(" ")}`));
  });
  return violations;
}

async function checkEveryTab(page, state) {
  for (const tab of TABS) {
    await page.click(`.tab[data-tab="${tab}"]`);
    assert.deepEqual(await seriousViolations(page), [], `${state}, ${tab} tab`);
  }
}

for (const colorScheme of ["light", "dark"]) {
  test(`no serious or critical axe violations when idle (${colorScheme})`, async () => {
    const page = await env.openPage({ colorScheme, bypassCSP: true, settings: SETTINGS,
      answers: { recent_logs: { ok: LOGS } } });
    await checkEveryTab(page, "idle");
  });

  test(`no serious or critical axe violations while busy (${colorScheme})`, async () => {
    const page = await env.openPage({ colorScheme, bypassCSP: true, settings: SETTINGS,
      answers: { recent_logs: { ok: LOGS }, scan_folder: { ok: TARGETS }, normalize_folder: { defer: true } } });
    await page.click('.tab[data-tab="folders"]');
    await page.click("#scan-folder");
    await page.waitForFunction(() => !document.getElementById("normalize-folder").disabled);
    await page.click("#normalize-folder");
    await waitForPending(page, "normalize_folder");
    await emit(page, "normalize-progress", { phase: "item", completed: 1, total: 2, currentName: TARGETS[0].originalName,
      finalName: TARGETS[0].finalName, status: "success" });
    await checkEveryTab(page, "busy");
  });

  test(`no serious or critical axe violations with errors shown (${colorScheme})`, async () => {
    const page = await env.openPage({ colorScheme, bypassCSP: true, settings: SETTINGS, updater: true,
      answers: {
        recent_logs: { ok: LOGS },
        scan_folder: { error: "failed to read /home/tester/문서: No such file or directory (os error 2)" },
        "updater.check": { error: "no release for these platforms" },
      } });
    await page.click('.tab[data-tab="folders"]');
    await page.click("#scan-folder");
    await page.waitForSelector(".message.is-error");
    await page.click('.tab[data-tab="about"]');
    await page.click("#check-update");
    await page.waitForSelector("#update-state.is-error");
    await emit(page, "manual-results", [
      { status: "failed", originalName: "녹음.m4a", finalName: "녹음.m4a", originalPath: "/home/tester/사진/녹음.m4a",
        finalPath: null, reason: "Changing" },
    ]);
    await checkEveryTab(page, "errors");
  });

  test(`no serious or critical axe violations with the window's own menu open, without a tray (${colorScheme})`, async () => {
    const page = await env.openPage({ colorScheme, bypassCSP: true, settings: SETTINGS,
      answers: { recent_logs: { ok: LOGS }, window_state: { ok: { trayHost: false } } } });
    await page.click("#window-menu-button");
    await page.waitForSelector("#window-menu", { state: "visible" });
    assert.deepEqual(await seriousViolations(page), [], "the window's menu open");
  });
}
