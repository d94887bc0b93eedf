// How the settings page copes with a scan that plans 100,000 renames, in Debian's Chromium:
// the time from the scan's answer to the first painted rows, and the frame times while the list
// is scrolled. The peer is the same list drawn all at once (every row in one go), measured in the
// same page and run. Prints figures; asserts nothing.
//   node bench/ui/large_results.mjs [ROWS]      (after scripts/test.d/20-ui.sh installed tests/ui)
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const testsUi = path.resolve(here, "../../tests/ui");
const { chromium } = createRequire(path.join(testsUi, "package.json"))("playwright-core");
const { startStaticServer } = await import(path.join(testsUi, "support/server.mjs"));
const { installTestBridge } = await import(path.join(testsUi, "support/test-bridge.mjs"));

const ROWS = Number(process.argv[2] || 100000);
const ROOT = "/home/bench/내려받기";
const FRAMES = 120;

function plannedRenames(count) {
  return Array.from({ length: count }, (_, i) => {
    const collision = i % 1000 === 999;
    const name = `사진 ${i}.jpg`;
    const parent = `${ROOT}/폴더 ${i % 97}`;
    return { kind: "file", path: `${parent}/${name.normalize("NFD")}`, parentPath: parent,
      originalName: name.normalize("NFD"), normalizedName: name, finalName: collision ? `사진 ${i}_1.jpg` : name, collision };
  });
}

// Scrolls `selector` by a fixed step every frame and answers the frame intervals (ms).
async function scrollFrames(page, selector) {
  return page.evaluate(([sel, frames]) => new Promise((resolve) => {
    const list = document.querySelector(sel);
    const times = [];
    let last = performance.now();
    const step = () => {
      const now = performance.now();
      times.push(now - last);
      last = now;
      list.scrollTop += 240;
      if (times.length < frames) requestAnimationFrame(step); else resolve(times.slice(1));
    };
    requestAnimationFrame(step);
  }), [selector, FRAMES]);
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
}

const fmt = (ms) => `${ms.toFixed(1)} ms`;

const server = await startStaticServer(path.resolve(here, "../../src/ui"));
const browser = await chromium.launch({ executablePath: process.env.DAON_CHROMIUM || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"] });
try {
  const context = await browser.newContext({ viewport: { width: 560, height: 500 }, locale: "ko-KR" });
  const page = await context.newPage();
  const settings = { watchFolders: [{ path: ROOT, recursive: true, enabled: true }], autoWatchEnabled: false,
    launchAtLogin: false, stabilizationWaitMs: 3000, defaultRecursive: true };
  await page.addInitScript(installTestBridge, { answers: {
    load_settings: { ok: settings }, app_info: { ok: { version: "bench" } },
    auto_watch_status: { ok: { running: false, folderCount: 0 } }, recent_logs: { ok: [] },
    scan_folder: { defer: true } } });
  await page.goto(server.url);
  await page.waitForFunction(() => window.__testBridge.names().includes("listen:normalize-progress"));
  await page.click('.tab[data-tab="folders"]');
  await page.click("#scan-folder");
  await page.waitForFunction(() => window.__testBridge.pendingCount("scan_folder") === 1);

  const targets = plannedRenames(ROWS);
  await page.evaluate((list) => { window.__plan = list; }, targets);

  // The test bridge hands the answer over as a JSON copy, as the app's bridge parses its JSON.
  const jsonCopy = await page.evaluate(() => {
    const start = performance.now();
    JSON.parse(JSON.stringify(window.__plan));
    return performance.now() - start;
  });

  // The page: from the answer to the first painted frame that shows rows.
  const pageFirstPaint = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    window.__testBridge.settle("scan_folder", { ok: window.__plan });
    const check = () => {
      if (document.querySelector("#targets > .target-row")) {
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      } else {
        setTimeout(check, 0);
      }
    };
    check();
  }));
  const pageFrames = summary(await scrollFrames(page, "#targets"));
  const pageRows = await page.locator("#targets > .target-row").count();

  // The peer: every row drawn at once into a list of the same classes.
  const allAtOnce = await page.evaluate(() => new Promise((resolve) => {
    const list = document.getElementById("targets");
    const start = performance.now();
    const escape = (value) => String(value).replaceAll("&", "&amp;").replaceAll("<", "&lt;");
    list.innerHTML = window.__plan.map((entry) =>
      `<li>${entry.collision ? "충돌 처리" : "변환 예정"}: ${escape(entry.originalName)} → ${escape(entry.finalName)}</li>`).join("");
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
  }));
  await page.evaluate(() => { document.getElementById("targets").scrollTop = 0; });
  const peerFrames = summary(await scrollFrames(page, "#targets"));

  console.log(`${ROWS} planned renames in the Folders tab (560 × 500, Chromium ${browser.version()})`);
  console.log(`  answer → first painted rows: page ${fmt(pageFirstPaint)} (${pageRows} rows drawn after ${FRAMES} scrolled frames), ` +
    `all rows at once ${fmt(allAtOnce)}, ratio ${(allAtOnce / pageFirstPaint).toFixed(1)}×`);
  console.log(`  of the page's time, the bridge's JSON copy of the answer takes about ${fmt(jsonCopy)}; ` +
    `drawing the first rows ${fmt(Math.max(0, pageFirstPaint - jsonCopy))}`);
  console.log(`  scroll frame time: page median ${fmt(pageFrames.median)}, p95 ${fmt(pageFrames.p95)}, max ${fmt(pageFrames.max)}; ` +
    `all rows at once median ${fmt(peerFrames.median)}, p95 ${fmt(peerFrames.p95)}, max ${fmt(peerFrames.max)}`);
} finally {
  await browser.close();
  await server.close();
}
