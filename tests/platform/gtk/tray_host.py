"""Plays the desktop's tray host: reads the app's StatusNotifierItem and clicks its menu items
over the session bus, through the dbusmenu protocol, the way a panel does."""

import os
import re
import subprocess
import time

from webdriver import wait_until

WATCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "status_notifier_watcher.py")
ITEM_PATH = "/org/ayatana/NotificationItem/main_tray"
MENU_PATH = ITEM_PATH + "/Menu"


def _gdbus(*args, timeout=30):
    done = subprocess.run(["gdbus", "call", "--session", *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"gdbus {' '.join(args)}: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode()


def _bus_call(method, *args):
    return _gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", f"org.freedesktop.DBus.{method}", *args)


def bus_name_of(pid):
    """The unique bus name of the process `pid`, or None."""
    for name in re.findall(r"'(:[0-9.]+)'", _bus_call("ListNames")):
        try:
            answer = _bus_call("GetConnectionUnixProcessID", name)
        except RuntimeError:
            continue
        found = re.search(r"uint32 (\d+)", answer)
        if found and int(found.group(1)) == pid:
            return name
    return None


def tray_processes():
    """The process ids of every connection on the bus that shows a tray icon like the app's."""
    pids = []
    for name in re.findall(r"'(:[0-9.]+)'", _bus_call("ListNames")):
        try:
            _gdbus("--dest", name, "--object-path", ITEM_PATH, "--method",
                   "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id")
            answer = _bus_call("GetConnectionUnixProcessID", name)
        except RuntimeError:
            continue
        found = re.search(r"uint32 (\d+)", answer)
        if found:
            pids.append(int(found.group(1)))
    return pids


class TrayItem:
    """The tray icon of the process `pid`, once it is on the bus."""

    def __init__(self, pid, timeout=60):
        self.name = wait_until(lambda: self._exported_by(pid), timeout, "the tray icon on the bus")

    @staticmethod
    def _exported_by(pid):
        name = bus_name_of(pid)
        if name is None:
            return None
        try:
            _gdbus("--dest", name, "--object-path", ITEM_PATH, "--method",
                   "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id")
        except RuntimeError:
            return None
        return name

    def property(self, key):
        answer = _gdbus("--dest", self.name, "--object-path", ITEM_PATH, "--method",
                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", key)
        found = re.search(r"<'(.*)'>", answer)
        return found.group(1) if found else answer.strip()

    def menu(self):
        """The menu's entries in order: (id, label) for items, (id, None) for separators."""
        layout = _gdbus("--dest", self.name, "--object-path", MENU_PATH, "--method",
                        "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        entries = []
        for item_id, properties in re.findall(r"<\((\d+), \{(.*?)\}, @?av \[\]\)>", layout):
            label = re.search(r"'label': <'(.*?)'>", properties)
            entries.append((int(item_id), label.group(1) if label else None))
        return entries

    def click(self, label, ends_app=False):
        """Clicks the menu item with this text, as the panel does when the user chooses it. An
        item that ends the app may end it before the call is answered."""
        ids = [item_id for item_id, text in self.menu() if text == label]
        if not ids:
            raise AssertionError(f"the tray menu has no item {label!r}: {self.menu()}")
        try:
            _gdbus("--dest", self.name, "--object-path", MENU_PATH, "--method",
                   "com.canonical.dbusmenu.Event", "--", str(ids[0]), "clicked", "<int32 0>",
                   str(int(time.time()) & 0xFFFFFFFF))
        except RuntimeError:
            if not ends_app:
                raise


class StandInWatcher:
    """A StatusNotifierWatcher with a registered host on the session bus, standing in for a panel
    that shows tray icons (status_notifier_watcher.py)."""

    def __init__(self, log):
        self.process = subprocess.Popen([WATCHER], stdout=subprocess.PIPE, stderr=log)
        ready = self.process.stdout.readline().strip()
        if ready != b"ready":
            self.stop()
            raise RuntimeError("the stand-in StatusNotifierWatcher did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()
