import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, folder, callsOf, text } from "../support/harness.mjs";

const env = usePage();

const FOLDERS = [folder("/srv/alpha"), folder("/srv/beta"), folder("/srv/bravo"), folder("/srv/charlie"), folder("/srv/사진")];

async function focusedId(page) {
  return page.evaluate(() => document.activeElement.id || document.activeElement.className);
}

async function listState(page) {
  return page.evaluate(() => {
    const list = document.getElementById("folder-list");
    const active = list.getAttribute("aria-activedescendant");
    return {
      selected: document.getElementById("selected-folder").textContent,
      active: active && document.getElementById(active).querySelector(".folder-meta").textContent,
      ariaSelected: Array.from(list.querySelectorAll('[role="option"][aria-selected="true"]'),
        (row) => row.querySelector(".folder-meta").textContent),
    };
  });
}

async function openFolders(options = {}) {
  const page = await env.openPage({ settings: { watchFolders: FOLDERS }, ...options });
  await page.click('.tab[data-tab="folders"]');
  return page;
}

test("the folder list is one tab stop between the tab bar and the add button", async () => {
  const page = await openFolders();
  await page.focus('.tab[data-tab="folders"]');
  const order = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press("Tab");
    order.push(await focusedId(page));
  }
  assert.deepEqual(order, ["folder-list", "choose-folder", "remove-selected-folder", "selected-folder-enabled"]);
});

const MOVES = [
  { keys: ["ArrowDown"], selected: "/srv/beta" },
  { keys: ["ArrowDown", "ArrowDown", "ArrowUp"], selected: "/srv/beta" },
  { keys: ["ArrowUp"], selected: "/srv/alpha" },
  { keys: ["End"], selected: "/srv/사진" },
  { keys: ["End", "ArrowDown"], selected: "/srv/사진" },
  { keys: ["End", "Home"], selected: "/srv/alpha" },
  { keys: ["c"], selected: "/srv/charlie" },
  { keys: ["b"], selected: "/srv/beta" },
  { keys: ["b", "b"], selected: "/srv/beta" },
  { keys: ["b", "r"], selected: "/srv/bravo" },
  { keys: ["B"], selected: "/srv/beta" },
  { keys: ["x"], selected: "/srv/alpha" },
];
for (const { keys, selected } of MOVES) {
  test(`in the folder list, ${keys.join(" ")} selects ${selected}`, async () => {
    const page = await openFolders();
    await page.focus("#folder-list");
    for (const key of keys) await page.keyboard.press(key);
    assert.deepEqual(await listState(page), { selected, active: selected, ariaSelected: [selected] });
    assert.equal(await focusedId(page), "folder-list");
  });
}

test("typed letters that come apart in time start a new search", async () => {
  const page = await openFolders({ clock: true });
  await page.focus("#folder-list");
  await page.keyboard.press("b");
  await page.clock.runFor(1000);
  await page.keyboard.press("b");
  assert.equal((await listState(page)).selected, "/srv/bravo");
});

test("a selection by keyboard forgets the last scan like a click", async () => {
  const page = await openFolders({ answers: { scan_folder: { ok: [{ originalName: "x", finalName: "y", collision: false }] } } });
  await page.click("#scan-folder");
  await page.waitForFunction(() => !document.getElementById("normalize-folder").disabled);
  await page.focus("#folder-list");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.isVisible(".result-box"), false);
  assert.equal(await page.isDisabled("#normalize-folder"), true);
});

test("Delete in the folder list removes the selected folder, which 되돌리기 brings back", async () => {
  const page = await openFolders();
  await page.focus("#folder-list");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Delete");
  await page.waitForFunction(() => document.getElementById("message").textContent === "선택한 폴더를 삭제했습니다.");
  const saves = await callsOf(page, "save_settings");
  assert.deepEqual(saves.at(-1).args.settings.watchFolders.map((entry) => entry.path),
    ["/srv/alpha", "/srv/bravo", "/srv/charlie", "/srv/사진"]);
  assert.equal(await page.isVisible("#undo-remove"), true);
});

test("arrows, Home and End move along the tab bar and show the tab reached", async () => {
  const page = await env.openPage();
  await page.focus('.tab[data-tab="general"]');
  const seen = [];
  for (const key of ["ArrowRight", "ArrowRight", "ArrowLeft", "End", "ArrowRight", "ArrowLeft", "Home", "ArrowLeft"]) {
    await page.keyboard.press(key);
    seen.push(await page.evaluate(() => {
      const focused = document.activeElement.dataset.tab;
      const selected = Array.from(document.querySelectorAll('[role="tab"][aria-selected="true"]'), (tab) => tab.dataset.tab);
      const shown = document.querySelector(".tab-panel.active").dataset.panel;
      return `${focused}/${selected.join(",")}/${shown}`;
    }));
  }
  assert.deepEqual(seen, [
    "folders/folders/folders", "logs/logs/logs", "folders/folders/folders", "about/about/about",
    "general/general/general", "about/about/about", "general/general/general", "about/about/about",
  ]);
  // Only the shown tab is in the Tab order.
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll(".tab"), (tab) => tab.tabIndex)),
    [-1, -1, -1, 0]);
});

const SHORTCUTS = [["Control+1", "general"], ["Control+2", "folders"], ["Control+3", "logs"], ["Control+4", "about"]];
test("Ctrl+1 … Ctrl+4 show the tabs, wherever the focus is", async () => {
  const page = await openFolders();
  await page.focus("#folder-list");
  for (const [keys, tab] of [...SHORTCUTS].reverse()) {
    await page.keyboard.press(keys);
    assert.equal(await page.getAttribute(`.tab[data-tab="${tab}"]`, "aria-selected"), "true", keys);
    assert.equal(await page.isVisible(`.tab-panel[data-panel="${tab}"]`), true, keys);
  }
  await page.keyboard.press("Control+Shift+2");
  assert.equal(await page.getAttribute('.tab[data-tab="general"]', "aria-selected"), "true");
});

test("every control reached with Tab shows a focus ring", async () => {
  const page = await openFolders({ settings: { watchFolders: FOLDERS }, updater: true });
  const missing = [];
  for (const tab of ["general", "folders", "logs", "about"]) {
    await page.click(`.tab[data-tab="${tab}"]`);
    await page.focus(`.tab[data-tab="${tab}"]`);
    for (let step = 0; step < 20; step += 1) {
      await page.keyboard.press("Tab");
      const focused = await page.evaluate(() => {
        const element = document.activeElement;
        if (element === document.body) return null;
        const style = getComputedStyle(element);
        return {
          name: element.id || element.className,
          inTabBar: element.classList.contains("tab"),
          ring: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2,
        };
      });
      if (!focused || focused.inTabBar) break;
      if (!focused.ring) missing.push(`${tab}: ${focused.name}`);
    }
  }
  assert.deepEqual(missing, []);
});

test("the selected folder's row is the active option, and empty rows stay out of the list's options", async () => {
  const page = await openFolders({ settings: { watchFolders: [folder("/a")] } });
  const roles = await page.evaluate(() => Array.from(document.querySelectorAll("#folder-list > li"),
    (row) => `${row.getAttribute("role")}:${row.getAttribute("aria-hidden")}`));
  assert.deepEqual(roles, ["option:null", "presentation:true", "presentation:true"]);
  assert.equal(await page.getAttribute("#folder-list", "aria-activedescendant"), "folder-option-0");
  assert.equal(await text(page, "#selected-folder"), "/a");
});
