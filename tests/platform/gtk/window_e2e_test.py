"""The window as a keyboard user and a desktop see it: Esc and Ctrl+W hide it, Ctrl+Q quits,
Ctrl+1…4 switch tabs, a right click opens no browser menu, and a dark desktop gets the dark
page, also when the desktop's settings portal says so, and as soon as the portal's setting
changes."""

import os
import subprocess

from app_harness import window_visible
from e2e_case import AppTestCase, main, texts
from webdriver import wait_until
from x11_window import press, visible_windows

TABS = ["general", "folders", "logs", "about"]
DARK_BACKGROUND = "rgb(30, 30, 32)"
LIGHT_BACKGROUND = "rgb(241, 241, 243)"
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_portal.py")


def focus(window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True, timeout=30)


def all_windows(pid):
    """Every viewable window of the process, titled or not (menus included)."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "."],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    return sorted(int(line) for line in found.stdout.split())


def active_tab(app):
    return app.driver.execute("return document.querySelector('.tab.active').dataset.tab")


def prefers_dark(app):
    return app.driver.execute("return matchMedia('(prefers-color-scheme: dark)').matches")


def background(app):
    return app.driver.execute("return getComputedStyle(document.body).backgroundColor")


class WindowShortcuts(AppTestCase):
    # Esc and Ctrl+W hide the window; where a tray shows the app, it is still there to come back.
    tray_host = True

    def shown_window(self, app):
        window = wait_until(lambda: visible_windows(app.pid), 60, "the window to be shown")[0]
        focus(window)
        return window

    def test_keys_switch_tabs_hide_the_window_and_quit(self):
        app = self.start_app()
        app.wait_for_page()
        self.shown_window(app)
        tray = self.tray_of(app)

        for number, tab in [(2, "folders"), (4, "about"), (3, "logs"), (1, "general")]:
            press(f"ctrl+{number}")
            wait_until(lambda: active_tab(app) == tab, 30, f"Ctrl+{number} to show the {tab} tab")

        for keys in (["Escape"], ["ctrl+w"]):
            press(*keys)
            wait_until(lambda: not window_visible(app.pid), 30, f"{keys[0]} to hide the window")
            tray.click("다온결 설정")
            self.shown_window(app)

        press("ctrl+q")
        self.assertEqual(app.exit_status(), 0)

    def right_click(self, app):
        """Right-clicks the page; answers the windows the process had before the click."""
        window = self.shown_window(app)
        app.driver.execute("""
            window.rightClicks = 0;
            document.addEventListener('contextmenu', () => { window.rightClicks += 1; });""")
        before = all_windows(app.pid)
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "200", "200",
                        "click", "3"], check=True, timeout=30)
        wait_until(lambda: app.driver.execute("return window.rightClicks") == 1, 30,
                   "the right click to reach the page")
        return before

    def test_a_right_click_opens_no_menu(self):
        # The browser's own menu, kept in a test build on request, shows that a menu would be
        # seen as a window of the process; the app's page opens none.
        for browser_menu in (True, False):
            with self.subTest(browser_menu=browser_menu):
                self.home.extra_env = {"DAON_TEST_BROWSER_MENU": "1"} if browser_menu else {}
                app = self.start_app(name=f"app-{browser_menu}")
                app.wait_for_page()
                before = self.right_click(app)
                if browser_menu:
                    opened = wait_until(lambda: set(all_windows(app.pid)) - set(before), 30,
                                        "the browser's menu to open")
                    self.assertTrue(opened)
                else:
                    # The browser's menu opens well within this time (above).
                    app.driver.execute_async("""
                        const done = arguments[arguments.length - 1];
                        setTimeout(() => done(true), 1000);""")
                    self.assertEqual(all_windows(app.pid), before)
                press("Escape")
                app.close()
                self.apps.remove(app)


class MissingFolder(AppTestCase):
    def test_a_saved_folder_that_is_gone_is_marked_in_the_list(self):
        there = os.path.join(self.home.home, "있는 폴더")
        os.makedirs(there)
        gone = os.path.join(self.home.home, "지운 폴더")
        self.home.write_settings({
            "watchFolders": [{"path": there, "recursive": True, "enabled": True},
                             {"path": gone, "recursive": True, "enabled": True}],
            "autoWatchEnabled": False, "launchAtLogin": False,
            "stabilizationWaitMs": 1000, "defaultRecursive": True,
        })
        app = self.start_app()
        app.wait_for_page()
        self.tray_of(app).click("다온결 설정")
        wait_until(lambda: visible_windows(app.pid), 60, "the window to be shown")
        app.driver.click('.tab[data-tab="folders"]')
        marks = wait_until(lambda: texts(app, "#folder-list .folder-problem") or None, 30,
                           "the missing folder's mark")
        self.assertEqual(marks, ["찾을 수 없음"])
        self.assertEqual(app.driver.execute(
            "return document.querySelector('#folder-list .is-missing .folder-meta').textContent"),
            gone)


class DarkDesktop(AppTestCase):
    def test_a_dark_gtk_theme_gives_the_dark_page_and_a_light_one_the_light_page(self):
        for theme, dark, color in [("Adwaita:dark", True, "rgb(30, 30, 32)"),
                                   ("Adwaita", False, "rgb(241, 241, 243)")]:
            with self.subTest(theme=theme):
                self.home.extra_env = {"GTK_THEME": theme}
                app = self.start_app(name=f"app-{dark}")
                app.wait_for_page()
                # Only the first start shows the window by itself.
                if not window_visible(app.pid):
                    self.tray_of(app).click("다온결 설정")
                wait_until(lambda: visible_windows(app.pid), 60, "the window to be shown")
                self.assertEqual(prefers_dark(app), dark)
                self.assertEqual(background(app), color)
                for tab in TABS:
                    app.driver.click(f'.tab[data-tab="{tab}"]')
                    self.screenshot(app, f"app-{'dark' if dark else 'light'}-{tab}")
                app.close()
                self.apps.remove(app)


class StandInPortal:
    """The desktop's settings portal on the session bus with the colour scheme the test sets
    (settings_portal.py)."""

    def __init__(self, scheme, log):
        self.process = subprocess.Popen([PORTAL, scheme], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log)
        if self.process.stdout.readline().strip() != b"ready":
            self.stop()
            raise RuntimeError("the stand-in settings portal did not start")

    def change(self, scheme):
        self.process.stdin.write(f"{scheme}\n".encode())
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != b"changed":
            raise RuntimeError(f"the stand-in settings portal did not change to {scheme}")

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()


class PortalColourScheme(AppTestCase):
    def test_the_page_follows_the_portal_and_its_changes_while_the_app_runs(self):
        portal = StandInPortal("dark", self.log)
        self.addCleanup(portal.stop)
        app = self.start_app()
        app.wait_for_page()
        wait_until(lambda: visible_windows(app.pid), 60, "the window to be shown")
        # The GTK theme is the light Adwaita: only the portal makes the page dark, and "no
        # preference" gives the theme's light page back.
        for scheme, dark, color in [(None, True, DARK_BACKGROUND),
                                    ("light", False, LIGHT_BACKGROUND),
                                    ("dark", True, DARK_BACKGROUND),
                                    ("none", False, LIGHT_BACKGROUND)]:
            with self.subTest(scheme=scheme):
                if scheme is not None:
                    portal.change(scheme)
                wait_until(lambda: prefers_dark(app) == dark, 30,
                           f"the page to be {'dark' if dark else 'light'}")
                wait_until(lambda: background(app) == color, 30, f"the background {color}")
                self.screenshot(app, f"app-portal-{scheme or 'start'}")


if __name__ == "__main__":
    main()
