"""Runs the real daongyeol under WebKitWebDriver with a private home, for end-to-end tests."""

import json
import os
import signal
import subprocess
import time

from webdriver import Driver, wait_until
from x11_window import visible_windows

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD_EXIT = os.path.join(HERE, "record_exit.sh")
DATA_DIR_NAME = "com.daongyeol.desktop"


class AppHome:
    """A home of its own: HOME and the XDG folders point into `root`."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.data_home = os.path.join(root, "data")
        self.config_home = os.path.join(root, "config")
        self.cache_home = os.path.join(root, "cache")
        self.runtime_dir = os.path.join(root, "runtime")
        for folder in (self.home, self.data_home, self.config_home, self.cache_home):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        self.data_dir = os.path.join(self.data_home, DATA_DIR_NAME)
        self.settings_path = os.path.join(self.data_dir, "settings.json")
        self.log_path = os.path.join(self.data_dir, "activity.jsonl")
        self.extra_env = {}

    def env(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("WEBKIT_", "XDG_", "DAON_TEST_"))}
        env.update(HOME=self.home, XDG_DATA_HOME=self.data_home, XDG_CONFIG_HOME=self.config_home,
                   XDG_CACHE_HOME=self.cache_home, XDG_RUNTIME_DIR=self.runtime_dir,
                   LANG="C.UTF-8", NO_AT_BRIDGE="1", GTK_A11Y="none")
        env.update(self.extra_env)
        return env

    def write_settings(self, settings):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.settings_path, "w", encoding="utf-8") as out:
            json.dump(settings, out, ensure_ascii=False, indent=2)
            out.write("\n")

    def read_settings(self):
        with open(self.settings_path, encoding="utf-8") as source:
            return json.load(source)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A finished child of another parent may linger as a zombie until reaped.
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
            return stat.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


class RunningApp:
    """The app as WebKitWebDriver starts it (through record_exit.sh), driven through its page."""

    def __init__(self, binary, home, log, name, args=()):
        self.binary = binary
        self.home = home
        self.pid_file = os.path.join(home.root, f"{name}.pid")
        self.status_file = os.path.join(home.root, f"{name}.status")
        env = home.env()
        env.update(DAON_TEST_PID_FILE=self.pid_file, DAON_TEST_STATUS_FILE=self.status_file)
        self.driver = Driver(env, log)
        self.pid = None
        try:
            self.driver.start_session(RECORD_EXIT, [binary, *args])
            self.pid = int(wait_until(lambda: _read(self.pid_file), 30, "the app's process id"))
        except BaseException:
            self.close()
            raise

    def exit_status(self, timeout=60):
        return int(wait_until(lambda: _read(self.status_file), timeout, "the app to exit"))

    def send(self, signal_number):
        os.kill(self.pid, signal_number)

    def wait_for_page(self, timeout=90):
        """Waits until the page has loaded and its first calls through the bridge answered."""
        return wait_until(
            lambda: self.driver.execute(
                "return document.readyState === 'complete' && "
                "document.getElementById('app-version').textContent.startsWith('Version 0.1.3')"),
            timeout, "the page to load its application facts through the bridge")

    def close(self):
        self.driver.close()
        if self.pid is not None:
            kill_and_wait(self.pid)


def kill_and_wait(pid):
    if process_alive(pid):
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not process_alive(pid), 30, f"process {pid} to be killed")


def _read(path):
    try:
        with open(path, encoding="utf-8") as source:
            text = source.read().strip()
            return text or None
    except FileNotFoundError:
        return None


def run_second_instance(binary, home, timeout=60):
    """Starts another daongyeol with the same home; answers its exit status and seconds taken."""
    started = time.monotonic()
    completed = subprocess.run([binary], env=home.env(), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=timeout)
    output = completed.stdout.decode(errors="replace")
    return completed.returncode, time.monotonic() - started, output


def window_visible(pid):
    """Whether the process `pid` shows its window."""
    return bool(visible_windows(pid))
