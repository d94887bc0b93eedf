// Starts Debian's Chromium and the static server once per test file, and opens the page with a
// test bridge for each test.
import { after, afterEach, before } from "node:test";
import { mkdtemp, mkdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { startStaticServer } from "./server.mjs";
import { installTestBridge } from "./test-bridge.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = process.env.DAON_UI_DIR || path.resolve(here, "../../../src/ui");
export const SCREENSHOT_DIR = process.env.DAON_SCREENSHOT_DIR || path.resolve(here, "../../../build/screenshots");
const CHROMIUM = process.env.DAON_CHROMIUM || "/usr/bin/chromium";
const WAIT_MS = 20000;

export const defaultSettings = () => ({
  watchFolders: [],
  autoWatchEnabled: false,
  launchAtLogin: false,
  stabilizationWaitMs: 3000,
  defaultRecursive: true,
});

export const appInfo = () => ({
  version: "0.1.3",
  appDataDir: "/home/tester/.local/share/com.daongyeol.desktop",
  settingsPath: "/home/tester/.local/share/com.daongyeol.desktop/settings.json",
  logPath: "/home/tester/.local/share/com.daongyeol.desktop/activity.jsonl",
  launchAtLogin: false,
  website: "https://daongyeol.example",
});

export function folder(path, { recursive = true, enabled = true } = {}) {
  return { path, recursive, enabled };
}

function baseAnswers(settings) {
  return {
    load_settings: { ok: settings },
    app_info: { ok: appInfo() },
    auto_watch_status: { ok: { running: false, folderCount: 0 } },
    recent_logs: { ok: [] },
    save_settings: { echo: "settings" },
    start_auto_watch: { ok: { running: true, folderCount: 1 } },
    stop_auto_watch: { ok: { running: false, folderCount: 0 } },
    open_website: { ok: null },
    restart_app: { defer: true },
    "dialog.open": { ok: null },
    // A core that kept nothing for the window: the page starts as it is.
    window_state: { ok: null },
    note_window_view: { ok: null },
  };
}

// One browser and server for the whole file; `env.openPage(options)` opens a fresh page.
export function usePage() {
  const env = {};
  before(async () => {
    env.home = await mkdtemp(path.join(tmpdir(), "daon-ui-"));
    const dirs = {};
    for (const name of ["config", "cache", "data"]) {
      dirs[name] = path.join(env.home, `.${name}`);
      await mkdir(dirs[name]);
    }
    env.server = await startStaticServer(UI_DIR);
    env.browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      timeout: 120000,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
      env: {
        ...process.env,
        HOME: env.home,
        XDG_CONFIG_HOME: dirs.config,
        XDG_CACHE_HOME: dirs.cache,
        XDG_DATA_HOME: dirs.data,
      },
    });
  });
  env.contexts = [];
  afterEach(async () => {
    const open = env.contexts.splice(0);
    await Promise.all(open.map((context) => context.close()));
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
    if (env.home) await rm(env.home, { recursive: true, force: true });
  });

  // options: settings, answers, queues, updater, managedBy, viewport, colorScheme ("light" or "dark"),
  // bypassCSP, clock (Playwright's clock, paused once the page has started),
  // initScript with initArg (run in the page before its own script),
  // waitForStart (default true: wait until the page has subscribed to its events and taken the
  // window's state, which it ends by telling the core what it shows).
  env.openPage = async (options = {}) => {
    const settings = options.settings ?? defaultSettings();
    const config = {
      answers: { ...baseAnswers(settings), ...(options.answers || {}) },
      queues: options.queues || {},
      updater: options.updater,
      managedBy: options.managedBy,
    };
    const context = await env.browser.newContext({
      viewport: options.viewport || { width: 560, height: 500 },
      locale: "ko-KR",
      timezoneId: "Asia/Seoul",
      colorScheme: options.colorScheme || "light",
      // Checkers such as axe-core are injected as inline scripts, which the page's policy forbids.
      bypassCSP: options.bypassCSP === true,
    });
    env.contexts.push(context);
    context.setDefaultTimeout(WAIT_MS);
    const page = await context.newPage();
    page.on("pageerror", (error) => {
      env.pageErrors = [...(env.pageErrors || []), error];
    });
    if (options.clock) await page.clock.install();
    await page.addInitScript(installTestBridge, config);
    if (options.initScript) await page.addInitScript(options.initScript, options.initArg);
    await page.goto(env.server.url);
    if (options.waitForStart !== false) await waitForCall(page, "note_window_view");
    if (options.clock) {
      // The installed clock still flows in real time; from here on only the test moves it.
      const now = await page.evaluate(() => Date.now());
      await page.clock.pauseAt(now + 1000);
    }
    return page;
  };
  return env;
}

// The calls the page made, without its notes of what it shows (see viewNotes).
export async function callNames(page) {
  return page.evaluate(() => window.__testBridge.names().filter((name) => name !== "note_window_view"));
}

// What the page told the core it shows, note by note.
export async function viewNotes(page) {
  return (await callsOf(page, "note_window_view")).map((call) => call.args);
}

export async function callsOf(page, name) {
  return page.evaluate((wanted) => window.__testBridge.calls.filter((call) => call.name === wanted), name);
}

export async function waitForCall(page, name, count = 1) {
  await page.waitForFunction(
    ([wanted, times]) => window.__testBridge.names().filter((entry) => entry === wanted).length >= times,
    [name, count],
    { timeout: WAIT_MS },
  );
}

export async function waitForPending(page, name, count = 1) {
  await page.waitForFunction(
    ([wanted, times]) => window.__testBridge.pendingCount(wanted) >= times,
    [name, count],
    { timeout: WAIT_MS },
  );
}

export async function settle(page, name, answer) {
  await page.evaluate(([wanted, value]) => window.__testBridge.settle(wanted, value), [name, answer]);
}

export async function emit(page, event, payload) {
  return page.evaluate(([name, value]) => window.__testBridge.emit(name, value), [event, payload]);
}

export async function text(page, selector) {
  return page.locator(selector).textContent();
}

export async function isDisabled(page, id) {
  return page.locator(`#${id}`).isDisabled();
}
