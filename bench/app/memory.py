#!/usr/bin/env python3
"""Memory of the desktop app in the tray and the time its window takes to come back: starts the
real daongyeol on a private Xvfb inside its own session bus (run it through
tests/platform/gtk/with_display.sh), reads the proportional and resident set sizes of the app and
every process below it (the WebKit web and network processes) from /proc/PID/smaps_rollup

  1. with the window shown (first start),
  2. a while after the window was closed (the page is released after 60 s hidden),
  3. after a start with a tray host on the bus, when the window starts hidden,

and times second launches until the window is back with its page painted (its pixels show more
than the window's background). With a test build, --release-after shortens the hide delay so that
the window's return can be timed several times.

usage: tests/platform/gtk/with_display.sh python3 bench/app/memory.py --app build/src/platform/gtk/daongyeol
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "platform", "gtk"))

from tray_host import StandInWatcher  # noqa: E402
from x11_window import colours, request_close, visible_windows  # noqa: E402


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


def mappings(pid, count):
    """The `count` mappings of the process with the largest Pss, summed by file (or kind): name,
    Pss and the part of it only this process wrote (KiB). Clean pages of a file are what the
    system can take back at once under pressure; written ones must stay or go to swap."""
    sizes = {}
    name = None
    try:
        with open(f"/proc/{pid}/smaps", encoding="utf-8") as source:
            for line in source:
                fields = line.split()
                if "-" in fields[0] and ":" not in fields[0]:
                    name = fields[5] if len(fields) > 5 else "[anonymous]"
                    sizes.setdefault(name, [0, 0])
                elif fields[0] == "Pss:":
                    sizes[name][0] += int(fields[1])
                elif fields[0] == "Private_Dirty:":
                    sizes[name][1] += int(fields[1])
    except OSError:
        return []
    ranked = sorted(sizes.items(), key=lambda item: -item[1][0])
    return [(name, pss, dirty) for name, (pss, dirty) in ranked[:count]]


def written(pid):
    """KiB of the process's pages only it wrote (Private_Dirty)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as source:
            for line in source:
                if line.startswith("Private_Dirty:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(label, pid, detail=0):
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
    if detail:
        print(f"  app process: {written(pid) / 1024:.1f} MB of its Pss written by itself")
        print("  largest mappings of the app process (Pss, written by itself):")
        for name, pss, dirty in mappings(pid, detail):
            print(f"    {pss / 1024:7.1f} MB {dirty / 1024:6.1f} MB  {name}")
    return total_pss, [name for name, *_ in rows]


def wait_for(condition, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return None


def process_running(pid, prefix):
    return any(name_of(member).startswith(prefix) for member in process_tree(pid))


def web_process_running(pid):
    return process_running(pid, "WebKitWebProces")


def painted(pid):
    """Whether the window is shown with more than its background in it."""
    windows = visible_windows(pid)
    return bool(windows) and len(colours(windows[0])) >= 8


def load():
    with open("/proc/loadavg", encoding="utf-8") as source:
        return " ".join(source.read().split()[:3])


def start(app, env, *args):
    return subprocess.Popen([app, *args], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def time_return(options, env, pid):
    """Seconds from a second launch to the window shown, and to its page painted."""
    started = time.monotonic()
    subprocess.run([options.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    if not wait_for(lambda: visible_windows(pid), 30):
        return None
    shown = time.monotonic() - started
    if not wait_for(lambda: painted(pid), 30, interval=0.01):
        return None
    return shown, time.monotonic() - started


def close_window(pid):
    request_close(visible_windows(pid)[0])
    wait_for(lambda: not visible_windows(pid), 30)


def stop(app):
    for member in process_tree(app.pid):
        try:
            os.kill(member, signal.SIGKILL)
        except ProcessLookupError:
            pass
    app.wait()


def time_returns(options, env, pid):
    times = []
    for _ in range(options.returns):
        close_window(pid)
        released = wait_for(lambda: not web_process_running(pid), options.hidden + 30, 0.2)
        if not released:
            print("  the page was not released")
            return times
        time.sleep(1)
        timed = time_return(options, env, pid)
        if timed is None:
            print("  the window did not come back with its page")
            return times
        times.append(timed)
        print(f"  window back after {timed[0]:.2f} s, page painted after {timed[1]:.2f} s "
              f"(load {load()})")
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--settle", type=float, default=10, help="seconds for the page to load")
    parser.add_argument("--hidden", type=float, default=70, help="seconds after the close")
    parser.add_argument("--release-after", type=int, default=0,
                        help="ms hidden before the page is released (test builds only)")
    parser.add_argument("--returns", type=int, default=3, help="returns of the window to time")
    parser.add_argument("--detail", type=int, default=12, help="largest mappings to list")
    options = parser.parse_args()
    if options.release_after:
        options.hidden = options.release_after / 1000 + 10

    root = tempfile.mkdtemp(prefix="daongyeol-bench-")
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("WEBKIT_", "XDG_", "DAON_TEST_"))}
    for key, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                        ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(root, folder)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    env.update(LANG="C.UTF-8", NO_AT_BRIDGE="1", GTK_A11Y="none")
    if options.release_after:
        env["DAON_TEST_PAGE_RELEASE_MS"] = str(options.release_after)
    # Automatic watching on (no folders): without a tray, closing the window keeps the app.
    data = os.path.join(env["XDG_DATA_HOME"], "com.daongyeol.desktop")
    os.makedirs(data, mode=0o700, exist_ok=True)
    with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as out:
        json.dump({"watchFolders": [], "autoWatchEnabled": True, "launchAtLogin": False,
                   "stabilizationWaitMs": 3000, "defaultRecursive": True}, out)
    print(f"load average at the start: {load()}")
    app = start(options.app, env)
    try:
        if not wait_for(lambda: visible_windows(app.pid) and web_process_running(app.pid), 60):
            sys.exit("the window with its page did not appear")
        time.sleep(options.settle)
        shown, _ = measure("window shown", app.pid)

        close_window(app.pid)
        time.sleep(options.hidden)
        hidden, names = measure(f"{options.hidden:.0f} s after the window was closed", app.pid,
                                options.detail)
        print(f"  web process still running: {any(n.startswith('WebKitWebProces') for n in names)}")
        print(f"  network process still running: "
              f"{any(n.startswith('WebKitNetworkPr') for n in names)}")

        timed = time_return(options, env, app.pid)
        if timed is None:
            sys.exit("the window did not come back with its page")
        print(f"second launch: window back after {timed[0]:.2f} s, page painted after "
              f"{timed[1]:.2f} s (load {load()})")
        returns = [timed] + time_returns(options, env, app.pid)
        stop(app)

        watcher = StandInWatcher(subprocess.DEVNULL)
        try:
            app = start(options.app, env, "--login")
            time.sleep(options.settle)
            if visible_windows(app.pid):
                sys.exit("the window did not start hidden with a tray host present")
            started_hidden, _ = measure("started hidden with a tray host", app.pid,
                                        options.detail)
            first = time_return(options, env, app.pid)
            if first is not None:
                print(f"first show: window after {first[0]:.2f} s, page painted after "
                      f"{first[1]:.2f} s (load {load()})")
        finally:
            stop(app)
            watcher.stop()

        painted_times = sorted(seconds for _, seconds in returns)
        median = painted_times[len(painted_times) // 2]
        print(f"return of a released page, painted: median {median:.2f} s "
              f"of {len(painted_times)}, best {painted_times[0]:.2f} s")
        print(f"Pss hidden / shown: {hidden / max(shown, 1):.2f} "
              f"({hidden / 1024:.1f} MB of {shown / 1024:.1f} MB)")
        print(f"Pss started hidden / shown: {started_hidden / max(shown, 1):.2f} "
              f"({started_hidden / 1024:.1f} MB of {shown / 1024:.1f} MB)")
        print(f"load average at the end: {load()}")
    finally:
        if app.poll() is None:
            stop(app)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
