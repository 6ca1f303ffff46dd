"""One picture of a desktop from a script: the time from spawn to exit of
`kestrel --snapshot=FILE` and of vncsnapshot against the same server on
127.0.0.1, x11vnc over Xvfb and Xtigervnc, each with the same static desktop.
The two take turns, round after round, in a shuffled order; the figure is
the ratio of their medians.

    python3 bench/e2e/snapshot_time.py [--rounds N]

vncsnapshot is given -encodings "copyrect hextile zlib corre rre raw" on
Xtigervnc, where its default list hangs; KESTREL takes /COLOR there, since
Xtigervnc refuses the pixel format it announces by default."""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "tests", "pylib")]

import procs  # noqa: E402
from kestrel_testkit import scratch, xservers  # noqa: E402
from kestrel_testkit.processes import Processes  # noqa: E402
from kestrel_testkit.rfb import free_low_port  # noqa: E402
from kestrel_testkit.xservers import Desktop  # noqa: E402

SCREEN = (1024, 768)
EXTRA = []


def paint(processes, display):
    desktop = Desktop(processes, display)
    desktop.root_colour((47, 111, 159))
    desktop.window(8, 8, [[((x * 5) % 256, (y * 3) % 256, (x + y) % 256) for x in range(500)]
                          for y in range(300)])
    desktop.solid(520, 320, 400, 300, (200, 40, 91))
    desktop.wait_until_shown()


def start_x11vnc(processes):
    _, display = xservers.start_with_displayfd(
        processes, "Xvfb", ["Xvfb", "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"])
    paint(processes, display)
    port = free_low_port()
    vnc = processes.start("x11vnc", ["x11vnc", "-display", display, "-localhost", "-noipv6",
                                     "-rfbport", str(port), "-nopw", "-forever", "-shared",
                                     "-nocursor", "-norc", "-noscr", "-nowf", *EXTRA])
    xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
    return port


def start_xtigervnc(processes):
    port = free_low_port()
    vnc, display = xservers.start_with_displayfd(
        processes, "Xtigervnc",
        ["Xtigervnc", "-geometry", "%dx%d" % SCREEN, "-depth", "24", "-interface", "127.0.0.1",
         "-SecurityTypes", "None", "-rfbport", str(port), "-nolisten", "tcp", "-nocursor"])
    xservers.check_listens_on_loopback_only(vnc, port, "Xtigervnc")
    paint(processes, display)
    return port


SERVERS = {
    "x11vnc": (start_x11vnc, [], []),
    "Xtigervnc": (start_xtigervnc, ["/COLOR"],
                  ["-encodings", "copyrect hextile zlib corre rre raw"]),
}


def timed(argv, env=None):
    """Seconds from spawn to exit; the run must succeed."""
    start = time.monotonic()
    proc = procs.start(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, env=env)
    _, err = proc.communicate(timeout=60)
    took = time.monotonic() - start
    if proc.returncode != 0:
        raise RuntimeError("%s ended with %s: %s" % (argv[0], proc.returncode, err[-400:]))
    return took


def measure(rounds=9):
    kestrel = procs.kestrel_binary()
    env = dict(os.environ, KESTREL_VIDEO="headless")
    env.pop("KESTREL", None)
    results = {}
    tmp = scratch.folder("kestrel-snapshot-bench-")
    try:
        for name, (start, kestrel_args, snapshot_args) in SERVERS.items():
            processes = Processes()
            try:
                port = start(processes)
                target = "127.0.0.1::%d" % port
                runs = {
                    "kestrel": [kestrel, *kestrel_args,
                                "--snapshot=" + os.path.join(tmp, "k.png"), target],
                    "vncsnapshot": ["vncsnapshot", "-quiet", *snapshot_args, target,
                                    os.path.join(tmp, "v.jpg")],
                }
                # One of each first, unmeasured: the server's first client.
                for argv in runs.values():
                    timed(argv, env)
                times = {n: [] for n in runs}
                rng = random.Random(25)
                for _ in range(rounds):
                    order = list(runs)
                    rng.shuffle(order)
                    for n in order:
                        times[n].append(timed(runs[n], env))
                med = {n: statistics.median(t) for n, t in times.items()}
                results[name] = {"seconds": times, "median_s": med,
                                 "kestrel_over_vncsnapshot": med["kestrel"] / med["vncsnapshot"]}
            finally:
                processes.stop_all()
                shutil.rmtree(processes.dir, ignore_errors=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    xservers.require_programs(["Xvfb", "x11vnc", "Xtigervnc", "vncsnapshot", "xwud", "xwd"])
    try:
        print(json.dumps(measure(args.rounds), indent=1))
    finally:
        procs.stop_all()


if __name__ == "__main__":
    main()
