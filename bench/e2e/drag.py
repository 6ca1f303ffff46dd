"""The window's pointer against a server that sends nothing, and the time the
window takes to open.

KESTREL /MOUSE in a window on an Xvfb of its own views the scripted server
on 127.0.0.1, which sends one whole picture and then nothing. Once the
picture is in, the idle viewer's CPU time and the update requests the server
receives are taken over a quiet spell; then one xdotool process presses the
left button in the window, moves the pointer 200 times a second and lets go,
while the server notes each PointerEvent as it comes. Figures: the pointer
events a second that reach the server during the drag, the longest gap
between two of them, xdotool's own rate of moves.

Apart from that, the time from the key that ends the 15-second wait to the
first update request, headless and in a window, in turns."""
import json
import os
import statistics
import subprocess
import time

import procs
from kestrel_testkit.processes import cpu_seconds
from plays import frame_bytes, one_picture, serve

RATE = 200  # moves a second


def window_of(display, timeout=15):
    env = dict(os.environ, DISPLAY=display)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KESTREL"],
                               env=env, capture_output=True, text=True, timeout=10).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise RuntimeError("no KESTREL window on " + display)


def drag_words(window, seconds):
    """xdotool's words for one drag: a press, moves back and forth at RATE, a release."""
    words = ["mousemove", "--window", window, "100", "240", "mousedown", "1"]
    for i in range(int(seconds * RATE)):
        phase = i % 400
        x = 100 + (phase if phase < 200 else 400 - phase) * 2
        y = 200 + (i * 7) % 80
        words += ["mousemove", "--window", window, str(x), str(y), "sleep", "%.4f" % (1 / RATE)]
    return words + ["mouseup", "1"]


def measure(display, seconds=2.0, quiet=3.0, binary=None):
    frame, _ = frame_bytes()
    server = serve(one_picture(frame), keep_open=True)
    viewer = procs.Kestrel(server.port, args=["/MOUSE"], binary=binary,
                           env=dict(KESTREL_VIDEO="window", DISPLAY=display))
    try:
        if not procs.wait_until(lambda: server.played is not None, 30):
            raise RuntimeError("the viewer never asked for its picture")
        window = window_of(display)
        time.sleep(1.5)  # the picture drawn and the pacing quiet
        cpu0, r0, t0 = cpu_seconds(viewer.pid), server.requests, time.monotonic()
        time.sleep(quiet)
        cpu1, r1, t1 = cpu_seconds(viewer.pid), server.requests, time.monotonic()
        started = time.monotonic()
        subprocess.run(["xdotool", *drag_words(window, seconds)], timeout=seconds * 5 + 30,
                       env=dict(os.environ, DISPLAY=display), check=True)
        ended = time.monotonic()
        time.sleep(0.5)
        held = [e[0] for e in server.pointer_events if e[1] & 1]
    finally:
        server.finish()
        viewer.wait_exit(5)
        viewer.end()
        server.join(5)
    if len(held) < 2:
        raise RuntimeError("only %d pointer events with the button held" % len(held))
    gaps = [b - a for a, b in zip(held, held[1:])]
    return {
        "idle_cpu_fraction_of_core": round((cpu1 - cpu0) / (t1 - t0), 5),
        "idle_requests_per_s": round((r1 - r0) / (t1 - t0), 1),
        "moves_per_s": round(seconds * RATE / (ended - started), 1),
        "events": len(held),
        "events_per_s": round((len(held) - 1) / (held[-1] - held[0]), 1),
        "max_gap_ms": round(max(gaps) * 1000, 2),
        "median_gap_ms": round(statistics.median(gaps) * 1000, 2),
    }


def key_to_first_request(env=None, binary=None):
    """Milliseconds from the key that ends the wait to the first update request."""
    frame, _ = frame_bytes()
    server = serve(one_picture(frame), keep_open=True)
    viewer = procs.Kestrel(server.port, binary=binary, env=env)
    try:
        if not procs.wait_until(lambda: server.request_times and viewer.key_time, 30):
            raise RuntimeError("the viewer never asked for its picture")
        return (server.request_times[0] - viewer.key_time) * 1000
    finally:
        server.finish()
        viewer.wait_exit(5)
        viewer.end()
        server.join(5)


def first_requests(display, rounds=5, binary=None):
    out = {"headless": [], "window": []}
    for _ in range(rounds):
        out["headless"].append(key_to_first_request(binary=binary))
        out["window"].append(key_to_first_request(
            env=dict(KESTREL_VIDEO="window", DISPLAY=display), binary=binary))
    return out


if __name__ == "__main__":
    import frame_stream
    try:
        with frame_stream.Xvfb() as xvfb:
            print(json.dumps({"drag": measure(xvfb.display),
                              "first_request_ms": first_requests(xvfb.display)}, indent=1))
    finally:
        procs.stop_all()
