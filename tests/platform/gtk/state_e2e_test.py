"""The window's state lives in the app, not in its page: what happens while no page exists (a tray
pass after a hidden start, the watcher's results) and what the user saw before the hidden window
released its page are there when the window is shown again. Where no tray shows the app, the
window offers the tray's actions and closing it tells what happens. The real daongyeol under
WebKitWebDriver on a private Xvfb, with a stand-in tray host and notification service."""

import os
import signal
import subprocess
import time
import unicodedata

from app_harness import process_alive, window_visible
from e2e_case import OPTIONS, AppTestCase, main, texts
from notifications import StandInNotifications
from tray_host import TrayItem
from webdriver import wait_until
from x11_window import request_close, visible_windows

SETTINGS = {"watchFolders": [], "autoWatchEnabled": False, "launchAtLogin": False,
            "stabilizationWaitMs": 1000, "defaultRecursive": True}

# The page's own state of things, as the user sees it.
VIEW = """
const byId = (id) => document.getElementById(id);
return {
  tab: document.querySelector('.tab.active').dataset.tab,
  folder: byId('selected-folder').textContent,
  message: byId('message').textContent,
  results: Array.from(document.querySelectorAll('#targets > li'), (item) => item.textContent),
  resultsShown: document.querySelector('.result-box').classList.contains('visible'),
  normalizeEnabled: !byId('normalize-folder').disabled,
  busy: byId('scan-folder').disabled && byId('choose-folder').disabled,
  progress: byId('batch-progress').hidden ? null :
      byId('progress-title').textContent + ' ' + byId('progress-count').textContent,
};"""


def nfd(name):
    return unicodedata.normalize("NFD", name)


def nfc(name):
    return unicodedata.normalize("NFC", name)


def view(app):
    shown = app.driver.execute(VIEW)
    shown["results"] = [nfc(text) for text in shown["results"]]
    return shown


class StateCase(AppTestCase):
    tray_host = True

    def setUp(self):
        super().setUp()
        # The page lives as the user's does: made when first shown, released a second after the
        # window was hidden (the driver's view stays, its page is unloaded).
        self.home.extra_env = {"DAON_TEST_PAGE_RELEASE_MS": "1000"}

    def saved_folder(self, name, files=()):
        folder = os.path.join(self.home.home, name)
        os.makedirs(folder)
        for file_name in files:
            with open(os.path.join(folder, nfd(file_name)), "w", encoding="utf-8") as out:
                out.write(file_name)
        return folder

    def page_loaded(self, app):
        return app.driver.execute("return location.href") == "daongyeol://app/index.html"

    def wait_for_view(self, app, check, what, timeout=60):
        return wait_until(lambda: self.page_loaded(app) and check(view(app)) and view(app),
                          timeout, what)

    def hidden_start(self):
        app = self.start_app(args=["--login"])
        tray = TrayItem(app.pid)
        tray.menu()  # answered once start-up has run
        self.assertFalse(window_visible(app.pid))
        self.assertFalse(self.page_loaded(app), "a window hidden from the start has no page")
        return app, tray


class TrayPassAfterAHiddenStart(StateCase):
    def test_with_nothing_to_do_the_page_says_so_on_the_logs_tab(self):
        self.home.write_settings(SETTINGS)
        app, tray = self.hidden_start()
        tray.click("즉시 확인 및 변경")
        wait_until(lambda: window_visible(app.pid), 60, "the window shown by the tray's pass")
        app.wait_for_page()
        shown = self.wait_for_view(
            app, lambda v: v["message"] == "즉시 확인할 항목이 없습니다.", "the pass's message")
        self.assertEqual(shown["tab"], "logs")
        self.assertEqual(shown["results"], ["처리한 항목이 없습니다."])
        self.wait_for_view(app, lambda v: not v["busy"] and v["progress"] is None, "an idle page")
        self.screenshot(app, "state-tray-pass-nothing")

    def test_with_one_name_the_page_shows_the_run_busy_then_its_result(self):
        # Written just now and waited for 10 s: the run is under way when the page comes.
        folder = self.saved_folder("받은 파일", ["회의록.docx"])
        self.home.write_settings(dict(SETTINGS, stabilizationWaitMs=10000, watchFolders=[
            {"path": folder, "recursive": True, "enabled": True}]))
        app, tray = self.hidden_start()
        tray.click("즉시 확인 및 변경")
        wait_until(lambda: window_visible(app.pid), 60, "the window shown by the tray's pass")
        app.wait_for_page()
        # The page asks the core for the run once loaded; the answer may come a moment later.
        running = self.wait_for_view(app, lambda v: v["busy"], "the run under way", timeout=8)
        self.assertEqual(os.listdir(folder), [nfd("회의록.docx")], "the run has not ended yet")
        self.assertEqual(running["tab"], "folders")
        self.assertTrue(running["busy"], running)
        self.assertIn(running["progress"], ("안정 대기 중 0 / 1", "정리 중 0 / 1"), running)
        self.screenshot(app, "state-tray-pass-running")

        done = self.wait_for_view(
            app, lambda v: v["message"] == "즉시 확인 및 변경으로 1개 항목을 정리했습니다.",
            "the pass's result", timeout=90)
        self.assertEqual(done["tab"], "logs")
        self.assertEqual(done["results"], ["성공: 회의록.docx → 회의록.docx"])
        self.assertEqual(os.listdir(folder), [nfc("회의록.docx")])
        self.wait_for_view(app, lambda v: not v["busy"] and v["progress"] is None, "an idle page")
        self.screenshot(app, "state-tray-pass-done")


class ScanAcrossAPageRelease(StateCase):
    NAMES = [f"사진 {index:02}.jpg" for index in range(40)]

    def test_a_scan_survives_the_release_and_its_list_scrolls_under_a_real_wheel(self):
        folder = self.saved_folder("사진", self.NAMES)
        self.home.write_settings(dict(SETTINGS, watchFolders=[
            {"path": folder, "recursive": True, "enabled": True}]))
        app = self.start_app()  # from the menu: shown
        wait_until(lambda: window_visible(app.pid), 60, "the window shown at a start from the menu")
        app.wait_for_page()
        tray = TrayItem(app.pid)
        app.driver.click('.tab[data-tab="folders"]')
        app.driver.click("#scan-folder")
        scanned = self.wait_for_view(app, lambda v: v["normalizeEnabled"], "the scan's plan")
        self.assertEqual(scanned["message"], "40개 항목을 정리할 수 있습니다.")
        self.assertEqual(len(scanned["results"]), 40)

        # A real wheel turn over the list, as X delivers it to WebKit, scrolls the list itself.
        box = app.driver.execute("""
            const list = document.getElementById('targets');
            list.scrollIntoView({ block: 'end' });
            const rect = list.getBoundingClientRect();
            return [Math.round(rect.left + rect.width / 2), Math.round(rect.top + 20),
                    list.scrollTop, list.scrollHeight > list.clientHeight];""")
        self.assertEqual(box[2], 0)
        self.assertTrue(box[3], "forty rows are more than the list shows at once")
        window = visible_windows(app.pid)[0]
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(box[0]), str(box[1]),
                        "click", "--repeat", "3", "5"], check=True, timeout=30)
        wait_until(lambda: app.driver.execute(
            "return document.getElementById('targets').scrollTop") > 0, 30,
            "the wheel to scroll the result list")
        self.screenshot(app, "state-scan-scrolled")

        request_close(window)
        wait_until(lambda: not window_visible(app.pid), 30, "the closed window to be hidden")
        wait_until(lambda: app.driver.execute("return location.href") ==
                   "daongyeol://app/released", 60, "the hidden window's page to be released")

        tray.click("다온결 설정")
        wait_until(lambda: window_visible(app.pid), 30, "the window shown again")
        app.wait_for_page()
        again = self.wait_for_view(app, lambda v: v["normalizeEnabled"], "the plan offered again")
        for key in ("tab", "folder", "message", "results", "resultsShown"):
            self.assertEqual(again[key], scanned[key], key)
        self.screenshot(app, "state-scan-after-release")

        # The plan offered again is the one carried out.
        app.driver.click("#normalize-folder")
        self.wait_for_view(app, lambda v: v["message"] == "40개 항목 처리 결과를 기록했습니다.",
                           "the run of the kept plan", timeout=120)
        self.assertEqual(sorted(os.listdir(folder)), sorted(nfc(name) for name in self.NAMES))


class WatcherResultsWhileNoPageExists(StateCase):
    def test_they_are_on_the_logs_tab_when_the_window_opens_and_a_notification_sums_them_up(self):
        notifications = StandInNotifications(self.log)
        self.addCleanup(notifications.stop)
        folder = self.saved_folder("내려받기")
        self.home.write_settings(dict(SETTINGS, autoWatchEnabled=True, watchFolders=[
            {"path": folder, "recursive": True, "enabled": True}]))
        app, tray = self.hidden_start()
        with open(os.path.join(folder, nfd("보고서.md")), "w", encoding="utf-8") as out:
            out.write("notes\n")
        wait_until(lambda: os.listdir(folder) == [nfc("보고서.md")], 90,
                   "the watcher to compose the new name")
        self.assertFalse(self.page_loaded(app))
        summary = notifications.wait_for(1)
        self.assertEqual([shown["body"] for shown in summary], ["자동 감시로 1개 항목을 정리했습니다."])

        tray.click("다온결 설정")
        wait_until(lambda: window_visible(app.pid), 30, "the window shown from the tray")
        app.wait_for_page()
        shown = self.wait_for_view(
            app, lambda v: v["message"] == "자동 감시로 1개 항목을 정리했습니다.",
            "the watcher's results")
        self.assertEqual(shown["tab"], "logs")
        self.assertEqual(shown["results"], ["성공: 보고서.md → 보고서.md"])
        changes = wait_until(lambda: texts(app, "#logs .log-row .log-change"), 30, "the log rows")
        self.assertEqual([nfc(text) for text in changes], ["보고서.md → 보고서.md"])
        self.screenshot(app, "state-watcher-results")


class WithoutATray(AppTestCase):
    """No tray host on the bus; a stand-in notification service is."""

    def setUp(self):
        super().setUp()
        self.notifications = StandInNotifications(self.log)
        self.addCleanup(self.notifications.stop)

    def test_the_header_menu_works_and_closing_with_watching_on_keeps_running_and_says_so_once(self):
        folder = os.path.join(self.home.home, "공유")
        os.makedirs(folder)
        self.home.write_settings(dict(SETTINGS, autoWatchEnabled=True, watchFolders=[
            {"path": folder, "recursive": True, "enabled": True}]))
        app = self.start_app()
        wait_until(lambda: window_visible(app.pid), 60, "the window")
        app.wait_for_page()
        wait_until(lambda: app.driver.execute(
            "return !document.getElementById('window-menu-area').hidden"), 30,
            "the window's own menu")
        app.driver.click("#window-menu-button")
        self.assertEqual(texts(app, "#window-menu [role=menuitem]"), ["즉시 확인 및 변경", "다온결 종료"])
        self.screenshot(app, "tray-less-menu")
        app.driver.click("#menu-scan-now")
        wait_until(lambda: app.driver.execute(
            "return document.getElementById('message').textContent") == "즉시 확인할 항목이 없습니다.",
            60, "the pass started from the window's menu")

        window = visible_windows(app.pid)[0]
        request_close(window)
        wait_until(lambda: not window_visible(app.pid), 30, "the closed window to be hidden")
        shown = self.notifications.wait_for(1)
        self.assertEqual(len(shown), 1)
        self.assertEqual(shown[0]["app"], "다온결")
        self.assertEqual(shown[0]["body"], "창을 닫아도 다온결은 자동 감시를 계속합니다. "
                                           "이 알림을 누르면 창이 다시 열립니다.")
        self.assertEqual(shown[0]["actions"], ["default", "창 열기"])
        self.assertTrue(process_alive(app.pid))

        # The notification opens the window; closing it again says nothing more.
        self.notifications.click(shown[0])
        wait_until(lambda: window_visible(app.pid), 30, "the window opened from the notification")
        request_close(visible_windows(app.pid)[0])
        wait_until(lambda: not window_visible(app.pid), 30, "the window hidden again")
        time.sleep(1)
        self.assertEqual(len(self.notifications.shown()), 1, "said once")
        self.assertTrue(process_alive(app.pid))

        # The menu's quit ends the app.
        self.notifications.click(shown[0])
        wait_until(lambda: window_visible(app.pid), 30, "the window opened again")
        app.wait_for_page()
        # Chosen after the script has answered: the app ends without answering anything more.
        app.driver.execute("setTimeout(() => {"
                           "  document.getElementById('window-menu-button').click();"
                           "  document.getElementById('menu-quit').click();"
                           "}, 100);")
        self.assertEqual(app.exit_status(), 0)

    def test_closing_with_watching_off_quits(self):
        self.home.write_settings(SETTINGS)
        app = subprocess.Popen([OPTIONS.app], env=self.home.env(), stdout=self.log,
                               stderr=subprocess.STDOUT)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait(30)))
        window = wait_until(lambda: visible_windows(app.pid), 60, "the window")[0]
        request_close(window)
        self.assertEqual(app.wait(60), 0)
        self.assertEqual(self.notifications.shown(), [])

    def test_a_start_at_login_stays_hidden_and_a_notification_brings_the_window(self):
        self.home.write_settings(SETTINGS)  # the user has seen the window before
        app = subprocess.Popen([OPTIONS.app, "--login"], env=self.home.env(), stdout=self.log,
                               stderr=subprocess.STDOUT)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait(30)))
        shown = self.notifications.wait_for(1)
        self.assertEqual(shown[0]["body"], "다온결이 실행 중입니다. 이 알림을 누르면 창이 열립니다.")
        self.assertFalse(window_visible(app.pid))
        self.notifications.click(shown[0])
        wait_until(lambda: window_visible(app.pid), 30, "the window opened from the notification")
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(60), 0)


if __name__ == "__main__":
    main()
