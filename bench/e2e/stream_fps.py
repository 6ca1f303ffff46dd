"""Frames per second over loopback: the C++ frame server on 127.0.0.1
streams whole 640 x 480 Raw frames for a few seconds, as fast as the viewer
reads them, then closes. The rate is the frames sent over the time from the
first frame's first byte to the viewer's end of the connection, so every
frame counted has been read. KESTREL (headless), the bare reader (receives of
64 KiB, as the emulated driver makes them, nothing else) and the bare reader
that also maps every pixel to its colour take turns, round after round, in
one run; each ratio is taken within a round, and its spread over the rounds
is given."""
import json
import os
import statistics
import subprocess

import procs
from frame_stream import run_bare, run_kestrel, spread
from kestrel_testkit import scratch
from kestrel_testkit.palette import pc_colour
from plays import frame_bytes


def picture_is_right(snapshot, pixels):
    rgb = subprocess.run(["convert", snapshot, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    colours = [bytes(pc_colour(i)) for i in range(16)]
    expected = b"".join(colours[(v + 8) // 17] for v in pixels)
    return rgb == expected


def measure(rounds=7, seconds=2.0, build=None):
    _, pixels = frame_bytes()
    # One run with a snapshot first: the frames KESTREL draws must be the ones sent.
    snapshot = os.path.join(scratch.folder("kestrel-bench-stream-"), "screen.png")
    _, checked = run_kestrel(1.0, build, snapshot)
    right = picture_is_right(snapshot, pixels)
    if not right:
        raise RuntimeError("KESTREL's picture after the stream is not the one sent")
    rates = {"kestrel": [], "bare_reader": [], "bare_reader_mapping": []}
    sender = []
    for _ in range(rounds):
        k, r = run_kestrel(seconds, build)
        rates["kestrel"].append(k)
        sender.append(r["cpu_s"] / (r["ended"] - r["started"]))
        b, r = run_bare(seconds, build)
        rates["bare_reader"].append(b)
        sender.append(r["cpu_s"] / (r["ended"] - r["started"]))
        m, _ = run_bare(seconds, build, map_pixels=True)
        rates["bare_reader_mapping"].append(m)
    ratios = [k / b for k, b in zip(rates["kestrel"], rates["bare_reader"])]
    mapping = [m / b for m, b in zip(rates["bare_reader_mapping"], rates["bare_reader"])]
    return {
        "rounds": rounds,
        "seconds_each": seconds,
        "picture_checked": right,
        "check_run_frames": checked["frames"],
        "fps": {name: [round(r, 1) for r in rs] for name, rs in rates.items()},
        "median_fps": {name: round(statistics.median(r), 1) for name, r in rates.items()},
        "kestrel_over_bare": spread(ratios),
        "mapping_over_bare": spread(mapping),
        "sender_cpu_share": spread(sender),
    }


if __name__ == "__main__":
    try:
        print(json.dumps(measure(), indent=1))
    finally:
        procs.stop_all()
