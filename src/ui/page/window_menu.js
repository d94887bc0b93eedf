// Where no tray shows the app, the window offers what the tray menu offers: the pass over every
// saved folder ("즉시 확인 및 변경") and quitting ("다온결 종료").

import { bridge } from "./bridge.js";
import { setMessage, ui } from "./dom.js";
import { errorText, reportUnhandled } from "./text.js";

function menuItems() {
  return [ui.menuScanNow, ui.menuQuit];
}

function openMenu() {
  ui.windowMenu.hidden = false;
  ui.windowMenuButton.setAttribute("aria-expanded", "true");
  ui.menuScanNow.focus();
}

function closeMenu({ focusButton = false } = {}) {
  if (ui.windowMenu.hidden) return;
  ui.windowMenu.hidden = true;
  ui.windowMenuButton.setAttribute("aria-expanded", "false");
  if (focusButton) ui.windowMenuButton.focus();
}

// The pass's progress and results come as the tray's do, through the core's events.
async function scanNow() {
  closeMenu();
  try {
    await bridge.invoke("normalize_saved_folders");
  } catch (error) {
    setMessage(`오류: ${errorText(error)}`, { error: true });
  }
}

function onMenuKey(event) {
  const items = menuItems();
  const index = items.indexOf(document.activeElement);
  const moves = { ArrowDown: index + 1, ArrowUp: index - 1, Home: 0, End: items.length - 1 };
  if (Object.prototype.hasOwnProperty.call(moves, event.key)) {
    event.preventDefault();
    items[(moves[event.key] + items.length) % items.length].focus();
  } else if (event.key === "Tab") {
    closeMenu();
  }
}

// `shown`: whether the window offers the menu (no tray shows the app).
export function showWindowMenu(shown) {
  ui.windowMenuArea.hidden = !shown;
  if (!shown) closeMenu();
}

export function attachWindowMenu() {
  ui.windowMenuButton.addEventListener("click", () => {
    if (ui.windowMenu.hidden) openMenu();
    else closeMenu();
  });
  ui.windowMenu.addEventListener("keydown", onMenuKey);
  ui.menuScanNow.addEventListener("click", () => scanNow().catch(reportUnhandled));
  ui.menuQuit.addEventListener("click", () => {
    closeMenu();
    bridge.invoke("quit_app").catch(reportUnhandled);
  });
  document.addEventListener("click", (event) => {
    if (event.target instanceof Node && !ui.windowMenuArea.contains(event.target)) closeMenu();
  });
}
