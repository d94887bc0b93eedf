#!/usr/bin/env python3
"""Memory of the desktop app in the tray: starts the real daongyeol on a private Xvfb inside its
own session bus (run it through tests/platform/gtk/with_display.sh), reads the proportional and
resident set sizes of the app and every process below it (the WebKit web and network processes)
from /proc/PID/smaps_rollup with the window shown, then a while after the window was closed, then
times a second launch until the window is back with a page process.

usage: tests/platform/gtk/with_display.sh python3 bench/app/memory.py --app build/src/platform/gtk/daongyeol
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "platform", "gtk"))

from x11_window import request_close, visible_windows  # noqa: E402


def children_of():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                fields = stat.read().rsplit(") ", 1)[1].split()
        except OSError:
            continue
        parents.setdefault(int(fields[1]), []).append(int(entry))
    return parents


def process_tree(pid):
    tree, todo, parents = [], [pid], children_of()
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(parents.get(current, []))
    return tree


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def rollup(pid):
    """(Pss, Rss) in KiB, or None for a process that is gone or not readable."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as source:
            for line in source:
                key, _, rest = line.partition(":")
                if key in ("Pss", "Rss"):
                    values[key] = int(rest.split()[0])
    except OSError:
        return None
    return values.get("Pss", 0), values.get("Rss", 0)


def measure(label, pid):
    total_pss = total_rss = 0
    rows = []
    for member in process_tree(pid):
        sizes = rollup(member)
        if sizes is None:
            continue
        total_pss += sizes[0]
        total_rss += sizes[1]
        rows.append((name_of(member), member, *sizes))
    print(f"{label}:")
    for name, member, pss, rss in rows:
        print(f"  {name:<22} {member:>8}  Pss {pss / 1024:7.1f} MB  Rss {rss / 1024:7.1f} MB")
    print(f"  {'total':<22} {'':>8}  Pss {total_pss / 1024:7.1f} MB  Rss {total_rss / 1024:7.1f} MB")
    return total_pss, [name for name, *_ in rows]


def wait_for(condition, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return None


def web_process_running(pid):
    return any(name_of(member).startswith("WebKitWebProces") for member in process_tree(pid))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--settle", type=float, default=10, help="seconds for the page to load")
    parser.add_argument("--hidden", type=float, default=70, help="seconds after the close")
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="daongyeol-bench-")
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("WEBKIT_", "XDG_"))}
    for key, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                        ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(root, folder)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    env.update(LANG="C.UTF-8", NO_AT_BRIDGE="1", GTK_A11Y="none")
    app = subprocess.Popen([options.app], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: visible_windows(app.pid) and web_process_running(app.pid), 60):
            sys.exit("the window with its page did not appear")
        time.sleep(options.settle)
        shown, _ = measure("window shown", app.pid)

        request_close(visible_windows(app.pid)[0])
        wait_for(lambda: not visible_windows(app.pid), 30)
        time.sleep(options.hidden)
        hidden, names = measure(f"{options.hidden:.0f} s after the window was closed", app.pid)
        print(f"  web process still running: {any(n.startswith('WebKitWebProces') for n in names)}")
        print(f"  network process still running: "
              f"{any(n.startswith('WebKitNetworkPr') for n in names)}")

        started = time.monotonic()
        second = subprocess.run([options.app], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60)
        back = wait_for(lambda: visible_windows(app.pid) and web_process_running(app.pid), 10)
        if back:
            print(f"second launch (status {second.returncode}): window back with a page process "
                  f"after {time.monotonic() - started:.2f} s")
        else:
            print(f"second launch (status {second.returncode}): the window did not come back")
        print(f"Pss hidden / shown: {hidden / max(shown, 1):.2f} "
              f"({hidden / 1024:.1f} MB of {shown / 1024:.1f} MB)")
    finally:
        for member in process_tree(app.pid):
            try:
                os.kill(member, signal.SIGKILL)
            except ProcessLookupError:
                pass
        app.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
