import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { usePage, folder, appInfo, emit, SCREENSHOT_DIR } from "../support/harness.mjs";

const env = usePage();

const LONG = `/home/tester/${"아주 긴 폴더 이름/".repeat(12)}끝`;

const TOKENS = {
  "--app-bg": "#f1f1f3", "--panel-bg": "#f7f7f8", "--row-bg": "#f7f7f8", "--control-bg": "#ececee",
  "--line": "#d7d7da", "--line-soft": "#e3e3e6", "--text": "#1d1d1f", "--muted": "#747479",
  "--accent": "#007aff", "--shadow-soft": "0 1px 2px rgba(0, 0, 0, 0.08)",
};

function style(page, selector, properties) {
  return page.evaluate(([sel, props]) => {
    const computed = getComputedStyle(document.querySelector(sel));
    return Object.fromEntries(props.map((prop) => [prop, computed.getPropertyValue(prop)]));
  }, [selector, properties]);
}

function settingsWith(watchFolders) {
  return { watchFolders, autoWatchEnabled: true, launchAtLogin: false, stabilizationWaitMs: 3000, defaultRecursive: true };
}

test("design tokens and base styles", async () => {
  const page = await env.openPage({ viewport: { width: 640, height: 500 } });
  const tokens = await page.evaluate((names) => {
    const root = getComputedStyle(document.documentElement);
    return Object.fromEntries(names.map((name) => [name, root.getPropertyValue(name).trim()]));
  }, Object.keys(TOKENS));
  assert.deepEqual(tokens, TOKENS);
  assert.deepEqual(await style(page, "body", ["color", "background-color", "font-size", "min-width", "overflow", "margin"]), {
    color: "rgb(29, 29, 31)", "background-color": "rgb(241, 241, 243)", "font-size": "13px", "min-width": "500px",
    overflow: "hidden", margin: "0px",
  });
  assert.deepEqual(await style(page, ".tab.active", ["width", "color", "background-color", "font-size", "border-radius"]), {
    // Accent-coloured text takes the darker accent shade that reads at 4.5:1.
    width: "66px", color: "rgb(0, 100, 210)", "background-color": "rgb(238, 244, 255)", "font-size": "11px", "border-radius": "8px",
  });
  assert.deepEqual(await style(page, ".tab:not(.active)", ["background-color", "box-shadow"]), {
    "background-color": "rgba(0, 0, 0, 0)", "box-shadow": "none",
  });
  assert.deepEqual(await style(page, ".tabs", ["column-gap", "min-height"]), { "column-gap": "8px", "min-height": "56px" });
  assert.deepEqual(await style(page, ".tab-icon", ["width", "height", "border-radius"]), {
    width: "23px", height: "23px", "border-radius": "7px",
  });
  assert.deepEqual(await style(page, ".tab-panel.active", ["padding", "max-width", "overflow-y"]), {
    padding: "16px 18px 18px", "max-width": "470px", "overflow-y": "auto",
  });
  assert.equal((await style(page, ".general-settings .setting-row", ["grid-template-columns"]))["grid-template-columns"]
    .split(" ")[0], "150px");
  assert.equal((await style(page, "#wait-time", ["width"])).width, "136px");
});

test("the wide layout keeps badges and the three-column folder rows", async () => {
  const page = await env.openPage({
    viewport: { width: 640, height: 500 },
    settings: settingsWith([folder("/srv/공유"), folder("/srv/문서", { enabled: false })]),
  });
  await page.click('.tab[data-tab="folders"]');
  const columns = (await style(page, ".folder-row .folder-main", ["grid-template-columns"]))["grid-template-columns"];
  assert.equal(columns.split(" ").length, 3, columns);
  assert.equal((await style(page, ".folder-badges", ["display"])).display, "flex");
  assert.deepEqual(await style(page, ".folder-row.is-enabled .badge", ["color", "background-color"]), {
    color: "rgb(20, 108, 46)", "background-color": "rgb(228, 244, 231)",
  });
  assert.deepEqual(await style(page, ".folder-row.is-selected", ["background-color"]), { "background-color": "rgb(217, 234, 255)" });
  assert.deepEqual(await style(page, ".folder-row.is-disabled", ["color", "background-color"]), {
    color: "rgb(110, 110, 115)", "background-color": "rgb(245, 245, 246)",
  });
  assert.equal((await style(page, ".folder-settings .setting-row", ["grid-template-columns"]))["grid-template-columns"]
    .split(" ")[0], "100px");
});

for (const width of [560, 500, 420]) {
  test(`at ${width} px the compact layout applies and long texts end in an ellipsis`, async () => {
    const page = await env.openPage({
      viewport: { width, height: 500 },
      settings: settingsWith([folder(LONG), folder("/b")]),
      answers: {
        app_info: { ok: { ...appInfo(), appDataDir: LONG, settingsPath: `${LONG}/settings.json`, logPath: `${LONG}/activity.jsonl` } },
        recent_logs: { ok: [{ timestampMs: 1714000000000, status: "failed", reason: "Inaccessible: permission denied",
          originalName: LONG.replaceAll("/", "_"), finalName: LONG.replaceAll("/", "_") }] },
      },
    });
    assert.equal((await style(page, "body", ["min-width"]))["min-width"], "0px");
    assert.equal((await style(page, ".tabs", ["column-gap"]))["column-gap"], "4px");
    assert.equal((await style(page, ".tab", ["width"])).width, "58px");
    assert.equal((await style(page, ".tab-panel.active", ["padding"])).padding, "16px 12px 20px");

    await page.click('.tab[data-tab="folders"]');
    await emit(page, "normalize-progress", { phase: "item", completed: 1, total: 2, currentName: LONG, finalName: LONG, status: "success" });
    const columns = (await style(page, ".folder-row .folder-main", ["grid-template-columns"]))["grid-template-columns"];
    assert.equal(columns.split(" ").length, 2, columns);
    assert.equal(await page.locator(".folder-badges").first().isVisible(), false);

    const clipped = {
      folders: ["#folder-list .folder-meta", "#selected-folder", "#progress-detail"],
      logs: ["#logs .log-change"],
      about: ["#app-data-dir", "#settings-path", "#log-path"],
    };
    for (const [tab, selectors] of Object.entries(clipped)) {
      await page.click(`.tab[data-tab="${tab}"]`);
      for (const selector of selectors) {
        const box = await page.evaluate((sel) => {
          const element = document.querySelector(sel);
          const computed = getComputedStyle(element);
          return {
            ellipsis: computed.textOverflow, wrap: computed.whiteSpace,
            cut: element.scrollWidth > element.clientWidth && element.clientWidth > 0,
            oneLine: element.getBoundingClientRect().height < 30,
          };
        }, selector);
        assert.deepEqual(box, { ellipsis: "ellipsis", wrap: "nowrap", cut: true, oneLine: true }, selector);
      }
    }
    for (const tab of ["general", "folders", "logs", "about"]) {
      await page.click(`.tab[data-tab="${tab}"]`);
      const widths = await page.evaluate(() => {
        const panel = document.querySelector(".tab-panel.active");
        return { panel: panel.scrollWidth - panel.clientWidth, page: document.documentElement.scrollWidth - innerWidth };
      });
      assert.deepEqual(widths, { panel: 0, page: 0 }, tab);
    }
  });
}

for (const colorScheme of ["light", "dark"]) test(`screenshots of every tab at 560 × 500 (${colorScheme})`, async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  const now = Date.UTC(2024, 3, 25, 5, 0);
  const page = await env.openPage({
    colorScheme,
    viewport: { width: 560, height: 500 },
    settings: settingsWith([
      folder("/home/tester/문서/보고서"),
      folder("/home/tester/Downloads/압축 해제한 파일들/2024년 자료", { recursive: false }),
      folder("/mnt/공유/팀", { enabled: false }),
    ]),
    answers: {
      auto_watch_status: { ok: { running: true, folderCount: 2 } },
      recent_logs: { ok: [
        { timestampMs: now, status: "success", reason: null, originalName: "회의록.docx", finalName: "회의록.docx" },
        { timestampMs: now - 60000, status: "collision", reason: null, originalName: "사진.jpg", finalName: "사진 (1).jpg" },
        { timestampMs: now - 3600000, status: "failed", reason: "Changing", originalName: "녹음.m4a", finalName: "녹음.m4a" },
      ] },
      scan_folder: { ok: [
        { originalName: "기획안.pdf".normalize("NFD"), finalName: "기획안.pdf", collision: false,
          parentPath: "/home/tester/문서/보고서" },
        { originalName: "예산.xlsx".normalize("NFD"), finalName: "예산_1.xlsx", collision: true,
          parentPath: "/home/tester/문서/보고서/2024" },
      ] },
    },
  });
  await page.click('.tab[data-tab="folders"]');
  await page.click("#scan-folder");
  await page.waitForFunction(() => !document.getElementById("normalize-folder").disabled);
  await emit(page, "normalize-progress", { phase: "item", completed: 1, total: 2, currentName: "기획안.pdf",
    finalName: "기획안.pdf", status: "success" });
  await page.evaluate(() => document.fonts.ready);
  for (const tab of ["general", "folders", "logs", "about"]) {
    await page.click(`.tab[data-tab="${tab}"]`);
    await page.mouse.move(0, 499);
    const prefix = colorScheme === "light" ? "" : "dark-";
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${prefix}${tab}.png`) });
    if (tab === "folders") {
      await page.evaluate(() => { document.querySelector(".tab-panel.active").scrollTop = 100000; });
      await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${prefix}folders-results.png`) });
    }
  }
});
