"""Frames per second over loopback: a scripted RFB server on 127.0.0.1
streams whole 640 x 480 Raw frames for a few seconds, as fast as the viewer
reads them, then closes. The rate is the frames sent over the time from the
first frame's first byte to the viewer's end of the connection, so every
frame counted has been read. KESTREL (headless) and the bare reader (reads
of 4096 bytes, nothing else) take turns in one run."""
import json
import os
import statistics
import subprocess
import tempfile

import procs
from kestrel_testkit.palette import pc_colour
from plays import frame_bytes, serve, stream_for


def run_kestrel(frame, seconds, snapshot=None):
    server = serve(stream_for(frame, seconds))
    viewer = procs.Kestrel(server.port, snapshot=snapshot)
    server.join(seconds + 60)
    viewer.wait_exit(30)
    viewer.end()
    if server.error or server.ended is None:
        raise RuntimeError("kestrel stream run failed: %r\n%s" %
                           (server.error, viewer.output.decode("utf-8", "replace")[-2000:]))
    return server


def run_bare(frame, seconds, reader):
    server = serve(stream_for(frame, seconds))
    proc = procs.start([reader, str(server.port)], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    out, err = proc.communicate(seconds + 60)
    server.join(10)
    if server.error or server.ended is None or proc.returncode != 0:
        raise RuntimeError("bare reader run failed: %r %r" % (server.error, err))
    if int(out) != server.frames * len(frame):
        raise RuntimeError("the bare reader read %s bytes of %d" %
                           (out, server.frames * len(frame)))
    return server


def picture_is_right(snapshot, pixels):
    rgb = subprocess.run(["convert", snapshot, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    colours = [bytes(pc_colour(i)) for i in range(16)]
    expected = b"".join(colours[(v + 8) // 17] for v in pixels)
    return rgb == expected


def measure(rounds=3, seconds=3.0, reader=None):
    reader = reader or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "build", "release", "bench", "bare_reader")
    frame, pixels = frame_bytes()
    # One run with a snapshot first: the frames KESTREL draws must be the ones sent.
    snapshot = os.path.join(tempfile.mkdtemp(prefix="kestrel-bench-stream-"), "screen.png")
    checked = run_kestrel(frame, 1.0, snapshot)
    right = picture_is_right(snapshot, pixels)
    if not right:
        raise RuntimeError("KESTREL's picture after the stream is not the one sent")
    rates = {"kestrel": [], "bare_reader": []}
    for _ in range(rounds):
        rates["kestrel"].append(run_kestrel(frame, seconds).rate())
        rates["bare_reader"].append(run_bare(frame, seconds, reader).rate())
    medians = {name: statistics.median(r) for name, r in rates.items()}
    return {
        "rounds": rounds,
        "seconds_each": seconds,
        "frame_bytes": len(frame),
        "picture_checked": right,
        "check_run_frames": checked.frames,
        "fps": {name: [round(r, 1) for r in rs] for name, rs in rates.items()},
        "median_fps": {name: round(m, 1) for name, m in medians.items()},
        "kestrel_over_bare": round(medians["kestrel"] / medians["bare_reader"], 4),
    }


if __name__ == "__main__":
    try:
        print(json.dumps(measure(), indent=1))
    finally:
        procs.stop_all()
