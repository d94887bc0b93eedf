#!/usr/bin/env python3
"""What watching costs while nothing changes, with the real `daongyeol-cli watch` (a data
directory and settings of its own):

  1. a composed local tree of ~1,000,000 entries (20,000 folders of 50 files): the time and memory
     of registering it, the processor use over 60 s of idle watching (goal: at most 0.3% of one
     core), the time until a decomposed file written deep inside is composed (goal: within 10 s of
     its last write), and the time SIGTERM takes to end `watch` while it registers the tree;
  2. a composed tree of ~100,000 entries (2,000 folders of 50 files) behind a bindfs FUSE mount,
     changed in the folder behind it: the processor use of the watcher and of bindfs together
     over 60 s (goal: at most 1% of one core) and the time until a decomposed file made behind
     the mount is composed (goal: within 30 s).

usage: python3 bench/watcher/idle.py [--cli build/src/cli/daongyeol-cli] [--entries 1000000]
                                     [--share-entries 100000] [--per-folder 50] [--idle 60]
                                     [--skip-local] [--skip-share]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from burst import REPO, Cli, Watch, load, nfd  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a process, all its threads."""
    with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def status_kib(pid, key):
    with open(f"/proc/{pid}/status", encoding="utf-8") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def inotify_watches(pid):
    """How many inotify watches the process holds, from its descriptors' fdinfo."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fdinfo"):
        try:
            with open(f"/proc/{pid}/fdinfo/{fd}", encoding="utf-8") as info:
                count += sum(1 for line in info if line.startswith("inotify wd:"))
        except OSError:
            pass
    return count


def build_tree(root, entries, per_folder):
    """Composed folders of `per_folder` files, 100 subfolders under each top folder; the deepest
    folder's path is returned."""
    folders = max(1, entries // (per_folder + 1))
    made = 0
    deepest = root
    top = 0
    while made < folders:
        upper = os.path.join(root, f"년도 {top:03d}")
        os.makedirs(upper, exist_ok=True)
        made += 1
        for inner in range(99):
            if made >= folders:
                break
            leaf = os.path.join(upper, f"앨범 {inner:02d}")
            os.mkdir(leaf)
            for index in range(per_folder):
                fd = os.open(os.path.join(leaf, f"사진 {index:03d}.jpg"),
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                os.close(fd)
            made += 1
            deepest = leaf
        top += 1
    return folders, deepest


def idle_cpu(pids, seconds):
    before = [cpu_seconds(pid) for pid in pids]
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return [(cpu_seconds(pid) - was) / wall * 100 for pid, was in zip(pids, before)], wall


def time_until(path, limit):
    start = time.monotonic()
    while not os.path.exists(path):
        if time.monotonic() - start > limit:
            return None
        time.sleep(0.05)
    return time.monotonic() - start


def watch_folder(cli_path, work, folder):
    cli = Cli(cli_path, work)
    cli.run("folders", "add", folder)
    cli.run("config", "set", "autoWatchEnabled", "true")
    return cli


def local_tree(args, work):
    tree = os.path.join(work, "tree")
    os.mkdir(tree)
    start = time.monotonic()
    folders, deepest = build_tree(tree, args.entries, args.per_folder)
    print(f"\n== a local tree of {folders * (args.per_folder + 1):,} entries in {folders:,} "
          f"folders (made in {time.monotonic() - start:.0f} s)")
    cli = watch_folder(args.cli, os.path.join(work, "local"), tree)

    # Registration.
    started = time.monotonic()
    watch = Watch(cli, work)
    while inotify_watches(watch.process.pid) < folders:
        if time.monotonic() - started > 600:
            raise RuntimeError("the tree was not registered within 600 s")
        time.sleep(0.05)
    registered = time.monotonic() - started
    registered_cpu = cpu_seconds(watch.process.pid)
    rss = status_kib(watch.process.pid, "VmRSS")
    print(f"registered {folders:,} folders in {registered:.2f} s from the process start "
          f"({registered_cpu:.2f} s CPU); VmRSS {rss / 1024:.1f} MiB, VmHWM "
          f"{status_kib(watch.process.pid, 'VmHWM') / 1024:.1f} MiB")

    # Idle: after the first sweep (5 s after the start) has ended.
    time.sleep(max(0.0, 5 + 15 - registered))
    first_sweep = cpu_seconds(watch.process.pid) - registered_cpu
    pace = min(600.0, max(5.0, 1000 * first_sweep))
    print(f"the first full sweep took about {first_sweep:.2f} s CPU: the next comes after "
          f"~{pace:.0f} s, {100 * first_sweep / pace:.3f}% of one core on average")
    percents, wall = idle_cpu([watch.process.pid], args.idle)
    print(f"idle over {wall:.0f} s (no sweep in it)        {percents[0]:8.3f}% of one core "
          f"(goal <= 0.3%)")

    # A decomposed file written deep inside.
    name = "깊은 곳의 새 사진.jpg"
    with open(os.path.join(deepest, nfd(name)), "wb") as out:
        out.write(b"jpg")
    took = time_until(os.path.join(deepest, unicodedata.normalize("NFC", name)), 60)
    print(f"a decomposed file deep inside composed in  {took:8.2f} s (goal <= 10 s; quiet "
          f"period 3 s + stability wait 3 s included)" if took is not None
          else "a decomposed file deep inside: not composed within 60 s")
    watch.stop()

    # A stop while the tree is being registered, before the start message.
    process = subprocess.Popen([cli.cli, "watch"], env=cli.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while inotify_watches(process.pid) < folders // 4:
        time.sleep(0.01)
    during = inotify_watches(process.pid)
    start = time.monotonic()
    process.send_signal(signal.SIGTERM)
    process.wait()
    took = time.monotonic() - start
    print(f"SIGTERM while registering ({during:,} of {folders:,} folders watched): "
          f"{took * 1000:.0f} ms (exit status {process.returncode})")
    shutil.rmtree(tree)


def share_tree(args, work):
    if not os.path.exists("/dev/fuse") or shutil.which("bindfs") is None:
        print("\n== FUSE share: skipped (no /dev/fuse or no bindfs; see scripts/install-deps)")
        return
    behind = os.path.join(work, "behind")
    mount = os.path.join(work, "mount")
    os.mkdir(behind)
    os.mkdir(mount)
    folders, deepest = build_tree(behind, args.share_entries, args.per_folder)
    bindfs = subprocess.Popen(["bindfs", "-f", behind, mount], stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not os.path.ismount(mount):
            if time.monotonic() > deadline or bindfs.poll() is not None:
                print("\n== FUSE share: skipped (bindfs could not mount)")
                return
            time.sleep(0.05)
        print(f"\n== a FUSE mount (bindfs) of {folders * (args.per_folder + 1):,} entries in "
              f"{folders:,} folders")
        cli = watch_folder(args.cli, os.path.join(work, "share"), mount)
        watch = Watch(cli, work)
        deadline = time.monotonic() + 600
        while "polling " not in watch.errors():
            if time.monotonic() > deadline:
                raise RuntimeError("no polling message: " + watch.errors())
            time.sleep(0.1)
        said = [line for line in watch.errors().splitlines() if "polling " in line][0]
        print("watch says: " + said)
        time.sleep(2)
        percents, wall = idle_cpu([watch.process.pid, bindfs.pid], args.idle)
        print(f"idle over {wall:.0f} s: watch {percents[0]:.3f}% + bindfs {percents[1]:.3f}% = "
              f"{sum(percents):.3f}% of one core (goal <= 1%)")
        name = "공유 폴더의 새 문서.txt"
        relative = os.path.relpath(deepest, behind)
        with open(os.path.join(deepest, nfd(name)), "wb") as out:
            out.write(b"doc")
        took = time_until(os.path.join(behind, relative, unicodedata.normalize("NFC", name)), 120)
        print(f"a decomposed file made behind the mount composed in {took:.2f} s (goal <= 30 s)"
              if took is not None else "a decomposed file behind the mount: not composed in 120 s")
        watch.stop()
    finally:
        subprocess.run(["fusermount", "-u", mount], check=False)
        bindfs.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    build_dir = os.environ.get("DAON_BUILD_DIR", os.path.join(REPO, "build"))
    parser.add_argument("--cli", default=os.path.join(build_dir, "src", "cli", "daongyeol-cli"))
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--share-entries", type=int, default=100000)
    parser.add_argument("--per-folder", type=int, default=50)
    parser.add_argument("--idle", type=int, default=60)
    parser.add_argument("--skip-local", action="store_true")
    parser.add_argument("--skip-share", action="store_true")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    print(f"load average at start: {load()} on {os.cpu_count()} cores")
    work = tempfile.mkdtemp(prefix="daon-idle-")
    try:
        if not args.skip_share:
            share_tree(args, work)
        if not args.skip_local:
            local_tree(args, work)
        print(f"\nload average at the end: {load()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    sys.exit(main())
