"""The real daongyeol as a person uses it: started on a display, driven through its page by
WebKitWebDriver, its tray clicked over the session bus, its files checked on disk."""

import os
import struct
import time
import unicodedata

from app_harness import process_alive, run_second_instance, window_visible
from e2e_case import OPTIONS, AppTestCase, content, main, texts
from tray_host import TrayItem, tray_processes
from webdriver import wait_until
from x11_window import press, properties, request_close, size, type_text, visible_windows

TITLE = "다온결"
TRAY_MENU = ["즉시 확인 및 변경", "다온결 설정", None, "다온결 종료"]


def nfd(name):
    return unicodedata.normalize("NFD", name)


def nfc(name):
    return unicodedata.normalize("NFC", name)


def png_size(path):
    with open(path, "rb") as image:
        header = image.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file"
    return struct.unpack(">II", header[16:24])


class FirstStart(AppTestCase):
    tray_host = True

    def test_first_start_shows_the_window_the_page_and_the_tray_then_quits(self):
        self.assertFalse(os.path.exists(self.home.settings_path))
        app = self.start_app()

        wait_until(lambda: window_visible(app.pid), 60, "the window to be shown on a first start")
        window = visible_windows(app.pid)[0]
        self.assertEqual(size(window), (560, 500))
        shown = properties(window)
        self.assertIn("program specified minimum size: 500 by 420", shown)
        self.assertIn('WM_WINDOW_ROLE(STRING) = "main"', shown)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", shown, "never in the task bar")
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", shown)
        wait_until(lambda: os.path.exists(self.home.settings_path), 60, "settings.json")
        settings = self.home.read_settings()
        self.assertEqual(settings["watchFolders"], [])
        self.assertFalse(settings["autoWatchEnabled"])

        app.wait_for_page()
        self.assertEqual(app.driver.execute("return document.title"), TITLE)
        self.assertEqual(app.driver.execute("return location.href"), "daongyeol://app/index.html")
        self.screenshot(app, "general")

        app.driver.click('.tab[data-tab="about"]')
        self.assertEqual(content(app, "#app-version"), "Version 0.1.3")
        self.assertEqual(content(app, "#app-data-dir"), self.home.data_dir)
        self.assertEqual(content(app, "#settings-path"), self.home.settings_path)
        self.assertEqual(content(app, "#log-path"), self.home.log_path)
        self.assertEqual(content(app, "#launch-state"), "꺼짐")
        self.screenshot(app, "about")

        tray = self.tray_of(app)
        self.assertEqual(tray.property("Id"), "main-tray")
        self.assertEqual(tray.property("Title"), TITLE)
        self.assertEqual([label for _, label in tray.menu()], TRAY_MENU)
        icon = os.path.join(tray.property("IconThemePath"), tray.property("IconName") + ".png")
        self.assertEqual(png_size(icon), (64, 64))

        # Closing the window hides it; the tray brings back the very same page.
        app.driver.execute("window.keptAcrossClose = 'still here'")
        request_close(visible_windows(app.pid)[0])
        wait_until(lambda: not window_visible(app.pid), 30, "the closed window to be hidden")
        self.assertEqual(app.driver.execute("return document.visibilityState"), "hidden")
        tray.click("다온결 설정")
        wait_until(lambda: window_visible(app.pid), 30, "the window to come back from the tray")
        self.assertEqual(app.driver.execute("return window.keptAcrossClose"), "still here")
        self.assertEqual(app.driver.execute(
            "return document.querySelector('.tab.active').dataset.tab"), "about")

        tray.click("다온결 종료", ends_app=True)
        self.assertEqual(app.exit_status(), 0)


class SavedFolderRun(AppTestCase):
    tray_host = True

    NAMES = ["한글 문서.txt", "보고서.md", "사진 모음", "사진 모음/여름 바다.jpg"]
    # A git working tree inside the folder, with a decomposed name that must stay as it is.
    TREE = "코드"
    TREE_FILE = "메모.txt"
    TREE_NOTE = "버전 관리 중인 폴더 1개는 건드리지 않았습니다: 코드."

    def make_folder(self):
        folder = os.path.join(self.home.home, "내려받기")
        os.makedirs(folder)
        for name in self.NAMES:
            path = os.path.join(folder, *[nfd(part) for part in name.split("/")])
            if "." in os.path.basename(name):
                with open(path, "w", encoding="utf-8") as out:
                    out.write(f"content of {name}\n")
            else:
                os.mkdir(path)
        os.makedirs(os.path.join(folder, self.TREE, ".git"))
        with open(os.path.join(folder, self.TREE, nfd(self.TREE_FILE)), "w", encoding="utf-8") as out:
            out.write("tracked\n")
        return folder

    def on_disk(self, folder):
        """The entries below the folder, the working tree's left out."""
        found = []
        for parent, folders, files in os.walk(folder):
            if parent == folder:
                folders.remove(self.TREE)
            for name in folders + files:
                found.append(os.path.relpath(os.path.join(parent, name), folder))
        return sorted(found)

    def test_scan_and_rename_a_saved_folder_with_progress_and_log(self):
        folder = self.make_folder()
        self.home.write_settings({
            "watchFolders": [{"path": folder, "recursive": True, "enabled": True}],
            "autoWatchEnabled": False,
            "launchAtLogin": False,
            "stabilizationWaitMs": 1000,
            "defaultRecursive": True,
        })
        app = self.start_app(args=["--login"])
        app.wait_for_page()
        self.assertFalse(window_visible(app.pid), "a later start at login keeps the window hidden")

        tray = self.tray_of(app)
        tray.click("다온결 설정")
        wait_until(lambda: window_visible(app.pid), 30, "the window shown from the tray")

        app.driver.click('.tab[data-tab="folders"]')
        wait_until(lambda: texts(app, ".folder-row .folder-name") == ["내려받기"], 30,
                   "the saved folder in the list")
        app.driver.click('.folder-row[data-index="0"]')
        self.assertEqual(content(app, "#selected-folder"), folder)

        app.driver.click("#scan-folder")
        planned = wait_until(lambda: [nfc(text) for text in texts(app, "#targets li")
                                      if text.startswith("변환 예정: ")], 60, "the planned renames")
        expected = sorted(f"변환 예정: {os.path.basename(name)} → {os.path.basename(name)}"
                          for name in self.NAMES)
        self.assertEqual(sorted(planned), expected)
        self.assertEqual(self.on_disk(folder), sorted(nfd(name) for name in self.NAMES))
        self.assertEqual(nfc(content(app, "#message")),
                         f"{len(self.NAMES)}개 항목을 정리할 수 있습니다. {self.TREE_NOTE}")

        # Every count the progress box shows is recorded as the page renders it.
        app.driver.execute("""
            window.seenCounts = [];
            const count = document.getElementById('progress-count');
            new MutationObserver(() => window.seenCounts.push(count.textContent))
                .observe(count, { childList: true, characterData: true, subtree: true });""")
        app.driver.click("#normalize-folder")
        results = wait_until(lambda: [nfc(text) for text in texts(app, "#targets li")
                                      if text.startswith("성공: ")] or None, 120,
                             "the results of the rename run")
        self.assertEqual(len(results), len(self.NAMES), results)
        self.assertEqual(self.on_disk(folder), sorted(nfc(name) for name in self.NAMES))
        self.assertEqual(sorted(os.listdir(os.path.join(folder, self.TREE))),
                         sorted([".git", nfd(self.TREE_FILE)]))
        wait_until(lambda: nfc(content(app, "#message")).endswith(self.TREE_NOTE) or None, 30,
                   "the run's message telling of the working tree")
        with open(os.path.join(folder, nfc("한글 문서.txt")), encoding="utf-8") as renamed:
            self.assertEqual(renamed.read(), "content of 한글 문서.txt\n")

        total = len(self.NAMES)
        seen = app.driver.execute("return window.seenCounts")
        for done in range(1, total + 1):
            self.assertIn(f"{done} / {total}", seen)
        self.screenshot(app, "folders-after-rename")

        app.driver.click('.tab[data-tab="logs"]')
        changes = wait_until(
            lambda: [nfc(text) for text in texts(app, "#logs .log-row .log-change")] or None,
            30, "the log entries")
        self.assertEqual(sorted(changes),
                         sorted(f"{os.path.basename(name)} → {os.path.basename(name)}"
                                for name in self.NAMES))
        self.assertEqual(set(texts(app, "#logs .log-row .log-message")), {"성공"})
        self.screenshot(app, "logs")

        # A second copy started meanwhile ends at once and changes nothing.
        with open(self.home.settings_path, "rb") as before:
            settings_before = before.read()
        with open(self.home.log_path, "rb") as before:
            log_before = before.read()
        status, seconds, output = run_second_instance(OPTIONS.app, self.home)
        self.assertEqual(status, 0, output)
        self.assertLess(seconds, 30, "the second copy should end at once")
        with open(self.home.settings_path, "rb") as after:
            self.assertEqual(after.read(), settings_before)
        with open(self.home.log_path, "rb") as after:
            self.assertEqual(after.read(), log_before)
        self.assertTrue(window_visible(app.pid))

        tray.click("다온결 종료", ends_app=True)
        self.assertEqual(app.exit_status(), 0)


class FolderDialog(AppTestCase):
    TITLE = "감시할 폴더 추가"

    def open_dialog(self, app):
        app.driver.click("#choose-folder")
        return wait_until(lambda: visible_windows(app.pid, self.TITLE), 60,
                          "the folder dialog")[0]

    def test_the_folder_dialog_adds_a_chosen_folder_and_cancel_changes_nothing(self):
        folder = os.path.join(self.home.home, "picked")
        os.makedirs(folder)
        app = self.start_app()
        app.wait_for_page()
        app.driver.click('.tab[data-tab="folders"]')
        message = content(app, "#message")

        self.open_dialog(app)
        press("Escape")
        wait_until(lambda: not visible_windows(app.pid, self.TITLE), 30, "the dialog to close")
        self.assertEqual(content(app, "#message"), message)
        self.assertEqual(self.home.read_settings()["watchFolders"], [])

        self.open_dialog(app)
        type_text(folder)
        press("Return")
        wait_until(lambda: not visible_windows(app.pid, self.TITLE), 30, "the dialog to close")
        wait_until(lambda: content(app, "#message") == "1개 폴더를 추가했습니다. 먼저 검사해보세요.",
                   30, "the page to add the chosen folder")
        self.assertEqual(content(app, "#selected-folder"), folder)
        self.assertEqual(self.home.read_settings()["watchFolders"],
                         [{"path": folder, "recursive": True, "enabled": True}])


class Restart(AppTestCase):
    tray_host = True

    def test_restart_from_the_page_hands_over_to_a_new_process_of_the_same_program(self):
        app = self.start_app()
        app.wait_for_page()
        self.tray_of(app)

        # restart_app answers nothing: the process that would answer is gone.
        # Asked after this script returned, since the app ends during the call.
        app.driver.execute(
            "setTimeout(() => window.daongyeol.invoke('restart_app', {}), 200); return true;")
        self.assertEqual(app.exit_status(), 0)

        new_pid = wait_until(lambda: [pid for pid in tray_processes() if pid != app.pid], 90,
                             "the restarted app's tray icon")[0]
        self.assertEqual(os.path.realpath(f"/proc/{new_pid}/exe"), os.path.realpath(OPTIONS.app))
        with open(f"/proc/{new_pid}/cmdline", "rb") as cmdline:
            self.assertEqual(cmdline.read().split(b"\0")[:-1], [OPTIONS.app.encode()])
        # The restart repeats the start it replaces: one from the menu shows the window.
        wait_until(lambda: window_visible(new_pid), 60, "the restarted app's window")

        status, _, output = run_second_instance(OPTIONS.app, self.home)
        self.assertEqual(status, 0, "the restarted app holds the single-instance lock: " + output)

        TrayItem(new_pid).click("다온결 종료", ends_app=True)
        wait_until(lambda: not process_alive(new_pid), 60, "the restarted app to quit")


if __name__ == "__main__":
    main()
