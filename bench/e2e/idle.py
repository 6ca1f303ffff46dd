"""Idle: KESTREL connected to a scripted server on 127.0.0.1 that sends one
whole picture and then nothing, its screen never changing. Over a quiet
window: the viewer's CPU time per second of wall time and the update
requests per second the server receives. Then keystrokes typed one at a
time: the time from the key written on the viewer's keyboard (its standard
input) to the server's receipt of the key event."""
import json
import statistics
import time

import procs
from kestrel_testkit.processes import cpu_seconds
from plays import frame_bytes, one_picture, serve


def measure(window=4.0, windows=3, keys=30, binary=None, env=None):
    """env: more of the viewer's environment (a window: KESTREL_VIDEO and DISPLAY)."""
    frame, _ = frame_bytes()
    server = serve(one_picture(frame), keep_open=True)
    viewer = procs.Kestrel(server.port, binary=binary, env=env)
    try:
        if not procs.wait_until(lambda: server.played is not None, 30):
            raise RuntimeError("the viewer never asked for its picture")
        time.sleep(1.0)  # the picture drawn; from here on nothing changes
        # Several windows, as the machine's other work moves single ones.
        shares, rates = [], []
        for _ in range(windows):
            cpu0, requests0, t0 = cpu_seconds(viewer.pid), server.requests, time.monotonic()
            time.sleep(window)
            cpu1, requests1, t1 = cpu_seconds(viewer.pid), server.requests, time.monotonic()
            shares.append((cpu1 - cpu0) / (t1 - t0))
            rates.append((requests1 - requests0) / (t1 - t0))
        latencies = []
        for i in range(keys):
            before = len(server.key_times)
            typed = time.monotonic()
            viewer.key(b"a")
            if not procs.wait_until(lambda: len(server.key_times) >= before + 2, 5):
                raise RuntimeError("key %d never reached the server" % i)
            latencies.append(server.key_times[before] - typed)
            time.sleep(0.05 + 0.01 * (i % 7))  # keys at uneven moments of the idle pass
    finally:
        server.finish()
        viewer.wait_exit(5)
        viewer.end()
        server.join(5)
    return {
        "window_s": window,
        "cpu_fraction_of_core": round(statistics.median(shares), 5),
        "cpu_fraction_each_window": [round(x, 5) for x in shares],
        "requests_per_s": round(statistics.median(rates), 1),
        "key_latency_ms": {
            "median": round(statistics.median(latencies) * 1000, 3),
            "max": round(max(latencies) * 1000, 3),
            "count": len(latencies),
        },
    }


if __name__ == "__main__":
    try:
        print(json.dumps(measure(), indent=1))
    finally:
        procs.stop_all()
