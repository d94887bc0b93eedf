#!/usr/bin/env python3
"""Bursts for the real watch service: `daongyeol-cli watch` over a saved folder (a data directory
and settings of its own), against one `daongyeol-cli normalize --wait-ms 0` of the same burst
measured in the same run.

  1. 5,000 decomposed files unpacked into one new (decomposed) folder;
  2. 50,000 decomposed files across 500 new (decomposed) folders.

For each: the time from the burst's last file until no decomposed name is left, the part of it
beyond the watcher's fixed delays (quiet period + stability wait + the 250 ms between samples),
and that part as a ratio of the one-shot run (target: within 2x), the watcher's peak memory
(VmHWM) and what it keeps resident 25 s after the burst. Then the time SIGTERM takes to end
`watch` in the middle of a burst and with 100 files due.

usage: python3 bench/watcher/burst.py [--cli build/src/cli/daongyeol-cli] [--wait-ms 1000]
                                      [--small 5000] [--folders 500] [--per-folder 100]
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
import unicodedata

QUIET_PERIOD_S = 3.0  # the watch loop's quiet period
SAMPLE_GAP_S = 0.25  # the two stability samples
IDLE_AFTER_S = 25.0  # the wait after a burst before the resident memory is read
REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def nfd(text):
    return unicodedata.normalize("NFD", text)


def load():
    with open("/proc/loadavg", encoding="utf-8") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def make_files(folder, names):
    for name in names:
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, b"x")
        os.close(fd)


def burst_layout(kind, args):
    """[(folder name, [file names])] of a burst, every name decomposed."""
    if kind == "one folder":
        return [(nfd("압축 풀린 사진"), [nfd(f"사진 {i:05d}.jpg") for i in range(args.small)])]
    return [
        (nfd(f"앨범 {j:03d}"), [nfd(f"사진 {i:03d}.jpg") for i in range(args.per_folder)])
        for j in range(args.folders)
    ]


def create_burst(parent, layout):
    for folder, names in layout:
        path = os.path.join(parent, folder)
        os.mkdir(path)
        make_files(path, names)


def decomposed_left(root):
    left = 0
    todo = [root]
    while todo:
        with os.scandir(todo.pop()) as entries:
            for entry in entries:
                if unicodedata.normalize("NFC", entry.name) != entry.name:
                    left += 1
                if entry.is_dir(follow_symlinks=False):
                    todo.append(entry.path)
    return left


class Cli:
    def __init__(self, cli, work):
        self.cli = cli
        self.env = dict(os.environ)
        for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config")):
            self.env[key] = os.path.join(work, sub)
            os.makedirs(self.env[key], exist_ok=True)

    def run(self, *args):
        return subprocess.run([self.cli, *args], env=self.env, check=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Watch:
    """One `daongyeol-cli watch --json`, its results read from its standard output."""

    def __init__(self, cli, work):
        self.out_path = os.path.join(work, f"watch-{time.monotonic_ns()}.out")
        self.err_path = self.out_path[:-4] + ".err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([cli.cli, "watch", "--json"], env=cli.env,
                                            stdout=out, stderr=err)
        self.offset = 0
        self.partial = b""
        self.done = 0
        self.failed = []
        deadline = time.monotonic() + 30
        while "watching 1 folder" not in self.errors():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("watch did not start: " + self.errors())
            time.sleep(0.05)

    def errors(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as err:
            return err.read()

    def read_results(self):
        with open(self.out_path, "rb") as out:
            out.seek(self.offset)
            data = out.read()
        self.offset += len(data)
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        for line in lines:
            result = json.loads(line)
            if result["status"] == "failed":
                self.failed.append(result)
            else:
                self.done += 1

    # VmHWM rather than wait4's ru_maxrss: the latter also counts the pages of the forking Python
    # process before the exec.
    def peak_memory_kib(self):
        return self.memory_kib("VmHWM")

    def memory_kib(self, field):
        with open(f"/proc/{self.process.pid}/status", encoding="utf-8") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return -1

    def stop(self):
        """Seconds from SIGTERM until the process has ended."""
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        _, status, _ = os.wait4(self.process.pid, 0)
        took = time.monotonic() - start
        self.process.returncode = os.waitstatus_to_exitcode(status)
        return took


def run_burst(cli, work, watched, kind, args, fixed_delay):
    layout = burst_layout(kind, args)
    expected = sum(1 + len(names) for _, names in layout)

    # The one-shot peer: the same burst in a folder nobody watches.
    peer = os.path.join(work, "peer-" + kind.replace(" ", "-"))
    os.mkdir(peer)
    create_burst(peer, layout)
    os.sync()
    start = time.monotonic()
    cli.run("normalize", peer, "--wait-ms", "0", "-q")
    one_shot = time.monotonic() - start
    if decomposed_left(peer) != 0:
        raise RuntimeError("the one-shot run left decomposed names")
    shutil.rmtree(peer)

    watch = Watch(cli, work)
    try:
        burst_start = time.monotonic()
        create_burst(watched, layout)
        burst_end = time.monotonic()
        deadline = burst_end + 600
        while True:
            watch.read_results()
            if watch.done >= expected and decomposed_left(watched) == 0:
                break
            if time.monotonic() > deadline:
                raise RuntimeError(f"{watch.done} of {expected} done after 600 s")
            time.sleep(0.05)
        finished = time.monotonic()
        peak = watch.peak_memory_kib()
        # What an app that runs all day keeps once the burst is over: the renames it remembers
        # for ten seconds are forgotten within twenty, and the free heap then goes back.
        time.sleep(IDLE_AFTER_S)
        idle = watch.memory_kib("VmRSS")
    finally:
        stop_time = watch.stop()
    took = finished - burst_end
    beyond = took - fixed_delay
    print(f"\n== {kind}: {expected - len(layout)} files in {len(layout)} new folder(s)")
    print(f"burst written in                          {burst_end - burst_start:8.2f} s")
    print(f"watch: last file to none decomposed       {took:8.2f} s "
          f"({finished - burst_start:.2f} s from the first)")
    print(f"  beyond the fixed {fixed_delay:.2f} s of delays       {beyond:8.2f} s")
    print(f"normalize --wait-ms 0 of the same burst   {one_shot:8.2f} s")
    print(f"ratio (watch beyond delays / one-shot)    {beyond / one_shot:8.2f}x (target <= 2x)")
    print(f"watch results {watch.done}, failed {len(watch.failed)}; peak memory (VmHWM) "
          f"{peak / 1024:.1f} MiB; resident {IDLE_AFTER_S:.0f} s later {idle / 1024:.1f} MiB; "
          f"stop {stop_time * 1000:.0f} ms")
    for result in watch.failed[:5]:
        print("  failed:", result.get("originalPath"), result.get("reason"))
    diagnostics = [line for line in watch.errors().splitlines()
                   if not line.startswith("daongyeol-cli watch:")]
    if diagnostics:
        print(f"watch diagnostics ({len(diagnostics)}): " + " | ".join(sorted(set(diagnostics))[:3]))
    shutil.rmtree(watched)
    os.mkdir(watched)
    return peak


def stop_latencies(cli, work, watched, args):
    print("\n== stop (SIGTERM until the process has ended)")
    rows = []

    # While a burst is being written: half of 5,000 files in.
    watch = Watch(cli, work)
    layout = burst_layout("one folder", args)
    folder, names = layout[0]
    os.mkdir(os.path.join(watched, folder))
    make_files(os.path.join(watched, folder), names[: len(names) // 2])
    rows.append(("in the middle of writing a burst", watch.stop(), watch))
    make_files(os.path.join(watched, folder), names[len(names) // 2:])

    # While the watcher works a burst of 50,000: as soon as its first results are out.
    shutil.rmtree(watched)
    os.mkdir(watched)
    watch = Watch(cli, work)
    create_burst(watched, burst_layout("many folders", args))
    deadline = time.monotonic() + 120
    while watch.done == 0 and time.monotonic() < deadline:
        watch.read_results()
        time.sleep(0.02)
    rows.append(("while the watcher renames a burst", watch.stop(), watch))

    # 100 files due: quiet for the quiet period, in their stability wait.
    shutil.rmtree(watched)
    os.mkdir(watched)
    watch = Watch(cli, work)
    make_files(watched, [nfd(f"문서 {i:03d}.txt") for i in range(100)])
    time.sleep(QUIET_PERIOD_S + 0.3)
    rows.append(("with 100 files due", watch.stop(), watch))

    for label, took, stopped in rows:
        print(f"{label:40s} {took * 1000:8.0f} ms (exit status {stopped.process.returncode})")
    shutil.rmtree(watched)
    os.mkdir(watched)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    build_dir = os.environ.get("DAON_BUILD_DIR", os.path.join(REPO, "build"))
    parser.add_argument("--cli", default=os.path.join(build_dir, "src", "cli", "daongyeol-cli"))
    parser.add_argument("--wait-ms", type=int, default=1000, help="the stability wait setting")
    parser.add_argument("--small", type=int, default=5000)
    parser.add_argument("--folders", type=int, default=500)
    parser.add_argument("--per-folder", type=int, default=100)
    args = parser.parse_args()
    fixed_delay = QUIET_PERIOD_S + args.wait_ms / 1000 + SAMPLE_GAP_S

    work = tempfile.mkdtemp(prefix="daon-burst-")
    try:
        cli = Cli(os.path.abspath(args.cli), work)
        watched = os.path.join(work, "watched")
        os.mkdir(watched)
        cli.run("folders", "add", watched)
        cli.run("config", "set", "stabilizationWaitMs", str(args.wait_ms))
        cli.run("config", "set", "autoWatchEnabled", "true")
        print(f"load average at start: {load()} on {os.cpu_count()} cores; stability wait "
              f"{args.wait_ms} ms; fixed delays {fixed_delay:.2f} s")
        peaks = [run_burst(cli, work, watched, kind, args, fixed_delay)
                 for kind in ("one folder", "many folders")]
        stop_latencies(cli, work, watched, args)
        print(f"\npeak memory of the watcher: {max(peaks) / 1024:.1f} MiB (VmHWM)")
        print(f"load average at the end: {load()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
