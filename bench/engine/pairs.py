#!/usr/bin/env python3
"""Times two commands in alternating pairs and prints the median ratio of their wall times.

  pairs.py ROUNDS -- PEER ARGS... -- OURS ARGS...

Each round runs the peer, then ours (output discarded); a pair shares the machine's load of the
moment, so the median of the per-pair ratios is steadier than comparing two best times on a busy
machine. Prints one line: median wall seconds of each, median processor seconds of each, and the
median ratio ours / peer.
"""

import os
import statistics
import subprocess
import sys
import time


def once(command):
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    args = sys.argv[1:]
    rounds = int(args[0])
    split = [i for i, arg in enumerate(args) if arg == "--"]
    peer, ours = args[split[0] + 1 : split[1]], args[split[1] + 1 :]
    once(peer)
    once(ours)
    peer_runs, our_runs, ratios = [], [], []
    for _ in range(rounds):
        p = once(peer)
        o = once(ours)
        peer_runs.append(p)
        our_runs.append(o)
        ratios.append(o[0] / p[0])
    med = statistics.median
    print(
        f"{med(r[0] for r in peer_runs):.4f} {med(r[0] for r in our_runs):.4f} "
        f"{med(r[1] for r in peer_runs):.4f} {med(r[1] for r in our_runs):.4f} {med(ratios):.2f}"
    )


if __name__ == "__main__":
    main()
