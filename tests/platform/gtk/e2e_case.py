"""The fixture every end-to-end test of the desktop app shares: a private home, the app under
WebKitWebDriver, its log shown when a test fails, and nothing left running afterwards."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from app_harness import AppHome, RunningApp, kill_and_wait
from tray_host import StandInWatcher, TrayItem, tray_processes
from x11_window import visible_windows

OPTIONS = argparse.Namespace(app=None, cli=None, screenshots=None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the daongyeol binary of a test build")
    parser.add_argument("--cli", help="the daongyeol-cli binary of the same build")
    parser.add_argument("--screenshots", help="folder for the window's screenshots")
    parsed, rest = parser.parse_known_args()
    OPTIONS.app = os.path.abspath(parsed.app)
    OPTIONS.cli = parsed.cli and os.path.abspath(parsed.cli)
    OPTIONS.screenshots = parsed.screenshots
    unittest.main(argv=[sys.argv[0], "-v", *rest])


def content(app, css):
    """The text the page put into the element (its text content)."""
    return app.driver.execute("return document.querySelector(arguments[0]).textContent", css)


def texts(app, css):
    return app.driver.execute(
        "return Array.from(document.querySelectorAll(arguments[0])).map(e => e.textContent)", css)


class AppTestCase(unittest.TestCase):
    # Whether the desktop shows tray icons: a stand-in StatusNotifierWatcher with a host runs on
    # the bus for the whole test.
    tray_host = False

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="daongyeol-e2e-")
        self.home = AppHome(self.root)
        self.log_path = os.path.join(self.root, "app.log")
        self.log = open(self.log_path, "wb")
        self.apps = []
        self.addCleanup(self._clean_up)
        if self.tray_host:
            self.addCleanup(StandInWatcher(self.log).stop)

    def _clean_up(self):
        for app in self.apps:
            app.close()
        # A restarted app is nobody's child here; whatever still shows a tray on this test's
        # bus is one of ours.
        for pid in tray_processes():
            kill_and_wait(pid)
        self.log.close()
        if self._failed():
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                sys.stderr.write(f"--- app and driver output ---\n{log.read()}\n")
        shutil.rmtree(self.root, ignore_errors=True)

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return True
        return any(test is self for test, _ in result.errors + result.failures)

    def start_app(self, name="app", args=()):
        app = RunningApp(OPTIONS.app, self.home, self.log, name, args)
        self.apps.append(app)
        return app

    def tray_of(self, app):
        return TrayItem(app.pid)

    def screenshot(self, app, name):
        if not OPTIONS.screenshots:
            return
        os.makedirs(OPTIONS.screenshots, exist_ok=True)
        # Images decode off the main thread; the shot waits until they are painted.
        app.driver.execute_async("""
            const done = arguments[arguments.length - 1];
            Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})))
                .then(() => requestAnimationFrame(
                    () => requestAnimationFrame(() => done(true))));""")
        # The window as the display shows it, not WebDriver's shot: that one waits for a
        # composited frame, which a page painted without GL never sends.
        windows = visible_windows(app.pid)
        self.assertTrue(windows, f"no window to take the screenshot {name} of")
        subprocess.run(["import", "-window", str(windows[0]),
                        os.path.join(OPTIONS.screenshots, f"{name}.png")], check=True, timeout=60)
