"""The app as a citizen of the desktop: reachable with and without a tray, one instance that a
later launch brings up, a clean end on the session's signals. The real daongyeol runs on a private
Xvfb inside its own session bus; a tray is played by a stand-in StatusNotifierWatcher."""

import fcntl
import json
import os
import signal
import subprocess
import time
import unicodedata

from app_harness import process_alive, run_second_instance, window_visible
from e2e_case import OPTIONS, AppTestCase, main
from tray_host import TrayItem
from webdriver import wait_until
from x11_window import properties, request_close, visible_windows

SETTINGS = {"watchFolders": [], "autoWatchEnabled": False, "launchAtLogin": False,
            "stabilizationWaitMs": 1000, "defaultRecursive": True}


class DesktopCase(AppTestCase):
    def launch(self, *args, **extra_env):
        """The app started straight from a launcher, as a menu entry starts it."""
        app = subprocess.Popen([OPTIONS.app, *args], env=dict(self.home.env(), **extra_env),
                               stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self._end, app)
        return app

    @staticmethod
    def _end(app):
        if app.poll() is None:
            app.kill()
            app.wait(30)

    def window_of(self, app):
        return wait_until(lambda: visible_windows(app.pid), 60, "the window to be shown")[0]

    def lock_is_free(self):
        with open(os.path.join(self.home.data_dir, "daongyeol.instance.lock"), "a") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return False
            return True

    def close_window(self, app):
        request_close(self.window_of(app))
        wait_until(lambda: not window_visible(app.pid), 30, "the closed window to be hidden")
        self.assertIsNone(app.poll(), "closing the window quits nothing")

    def relaunch(self):
        status, _, output = run_second_instance(OPTIONS.app, self.home)
        self.assertEqual(status, 0, output)


class WithoutTrayHost(DesktopCase):
    def test_the_window_is_a_task_bar_window_at_every_start_and_a_later_launch_brings_it_back(self):
        # Not a first run; watching on, so that closing the window keeps the app.
        self.home.write_settings(dict(SETTINGS, autoWatchEnabled=True))
        app = self.launch()
        window = self.window_of(app)
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", properties(window))
        self.assertNotIn("_NET_WM_STATE_SKIP_PAGER", properties(window))
        self.assertIn("_NET_WM_ICON(CARDINAL) =", properties(window), "the window shows its icon")

        for launch in range(2):
            self.close_window(app)
            # The launcher's startup id goes to the running window: its time stamp becomes the
            # window's user time, by which the desktop raises and focuses it for that launch.
            startup_id = f"daongyeol-launch-{launch}_TIME{4242 + launch}"
            done = subprocess.run([OPTIONS.app], env=dict(self.home.env(),
                                                          DESKTOP_STARTUP_ID=startup_id),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout)
            window = self.window_of(app)
            self.assertIn(f"_NET_WM_USER_TIME(CARDINAL) = {4242 + launch}\n", properties(window))
        self.assertEqual(len(visible_windows(app.pid)), 1)

    def test_the_session_signals_quit_with_status_zero_and_free_the_lock(self):
        folder = os.path.join(self.home.home, "watched")
        os.makedirs(folder)
        settings = dict(SETTINGS, autoWatchEnabled=True,
                        watchFolders=[{"path": folder, "recursive": True, "enabled": True}])
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(signal=name):
                self.home.write_settings(settings)
                app = self.launch()
                self.window_of(app)
                self.assertFalse(self.lock_is_free())
                app.send_signal(getattr(signal, name))
                self.assertEqual(app.wait(60), 0)
                self.assertTrue(self.lock_is_free())

    def test_help_and_version_answer_without_a_display_and_leave_a_running_instance_alone(self):
        app = self.launch()
        self.window_of(app)
        env = {key: value for key, value in self.home.env().items() if key != "DISPLAY"}
        for flag, first_line in (("--help", "usage: daongyeol [--login | --help | --version]"),
                                 ("--version", "daongyeol 0.1.3")):
            with self.subTest(flag=flag):
                done = subprocess.run([OPTIONS.app, flag], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.decode().splitlines()[0], first_line)
                self.assertEqual(done.stderr, b"")
        # An option the app does not know is a usage error, told before anything starts.
        for arguments in (["--bogus"], ["folder"], ["--login", "-x"]):
            with self.subTest(arguments=arguments):
                done = subprocess.run([OPTIONS.app, *arguments], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, b"")
                lines = done.stderr.decode().splitlines()
                self.assertEqual(lines[0], f"daongyeol: unknown argument '{arguments[-1]}'")
                self.assertEqual(lines[2], "usage: daongyeol [--login | --help | --version]")
        self.assertTrue(process_alive(app.pid))
        self.assertFalse(self.lock_is_free())


class SettingsFromTheCommandLine(DesktopCase):
    def test_a_save_from_the_command_line_moves_the_running_apps_watcher(self):
        first, second = (os.path.join(self.home.home, name) for name in ("first", "second"))
        for folder in (first, second):
            os.makedirs(folder)
        self.home.write_settings(dict(SETTINGS, autoWatchEnabled=True, watchFolders=[
            {"path": first, "recursive": True, "enabled": True}]))
        app = self.launch()
        self.window_of(app)

        moved = dict(SETTINGS, autoWatchEnabled=True, watchFolders=[
            {"path": second, "recursive": True, "enabled": True}])
        done = subprocess.run([OPTIONS.cli, "invoke", "save_settings",
                               json.dumps({"settings": moved})], env=self.home.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout)["watchFolders"], moved["watchFolders"])

        done = subprocess.run([OPTIONS.cli, "invoke", "start_auto_watch"], env=self.home.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(json.loads(done.stdout), {"autoWatchEnabled": True, "appliedBy": ["app"]})

        name = "회의록.txt"
        with open(os.path.join(second, unicodedata.normalize("NFD", name)), "w") as out:
            out.write("notes\n")
        wait_until(lambda: os.listdir(second) == [unicodedata.normalize("NFC", name)], 60,
                   "the running app's watcher to compose the new name in the saved folder")
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(60), 0)


def web_processes(pid):
    """The names of the WebKit processes below the process `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                parent = int(stat.read().rsplit(") ", 1)[1].split()[1])
            with open(f"/proc/{entry}/comm", encoding="utf-8") as comm:
                children.setdefault(parent, []).append((int(entry), comm.read().strip()))
        except (OSError, ValueError, IndexError):
            continue
    found, todo = [], [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            todo.append(child)
            if name.startswith("WebKit"):
                found.append(name)
    return sorted(found)


class PageRelease(DesktopCase):
    def test_a_hidden_window_releases_its_page_and_gets_a_new_one_when_shown(self):
        self.home.write_settings(dict(SETTINGS, autoWatchEnabled=True))
        app = self.launch(DAON_TEST_PAGE_RELEASE_MS="1000")
        self.window_of(app)
        wait_until(lambda: len(web_processes(app.pid)) >= 2, 60,
                   "the page's web and network processes")

        self.close_window(app)
        wait_until(lambda: web_processes(app.pid) == [], 60,
                   "the hidden window's web processes to end")

        self.relaunch()
        self.window_of(app)
        wait_until(lambda: len(web_processes(app.pid)) >= 2, 60, "a new page for the window")
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(60), 0)


class WithTrayHost(DesktopCase):
    tray_host = True

    def test_a_later_start_at_login_stays_in_the_tray_and_a_later_launch_shows_the_window(self):
        self.home.write_settings(SETTINGS)
        app = self.launch("--login")
        # The menu is answered on the app's loop, after its start-up has run to the end.
        TrayItem(app.pid).menu()
        self.assertFalse(window_visible(app.pid), "with a tray a later start at login stays hidden")
        # Hidden from the start, the window has no page yet: WebKit runs no process for it.
        for _ in range(15):
            self.assertEqual(web_processes(app.pid), [])
            time.sleep(0.2)

        self.relaunch()
        window = self.window_of(app)
        wait_until(lambda: len(web_processes(app.pid)) >= 2, 60, "the page made when first shown")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", properties(window))
        self.close_window(app)
        self.relaunch()
        self.window_of(app)

        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(60), 0)


    def test_a_tray_pass_under_way_keeps_the_hidden_windows_page_until_it_ends(self):
        folder = os.path.join(self.home.home, "받은 파일")
        os.makedirs(folder)
        self.home.write_settings(dict(SETTINGS, stabilizationWaitMs=5000, watchFolders=[
            {"path": folder, "recursive": True, "enabled": True}]))
        app = self.launch(DAON_TEST_PAGE_RELEASE_MS="1000")
        tray = TrayItem(app.pid)
        self.relaunch()
        self.window_of(app)
        wait_until(lambda: len(web_processes(app.pid)) >= 2, 60, "the page made when first shown")

        # Files written just now: the pass waits for them to settle, 5 s.
        names = [f"사진 {index}.jpg" for index in range(20)]
        for name in names:
            with open(os.path.join(folder, unicodedata.normalize("NFD", name)), "w") as out:
                out.write(name)
        tray.click("즉시 확인 및 변경")
        self.close_window(app)
        for _ in range(10):
            time.sleep(0.2)
            self.assertNotEqual(web_processes(app.pid), [], "the page is kept while the pass runs")
        wait_until(lambda: sorted(os.listdir(folder)) == sorted(names), 60, "the pass to compose")
        wait_until(lambda: web_processes(app.pid) == [], 60, "the page released after the pass")

        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(60), 0)

if __name__ == "__main__":
    main()
