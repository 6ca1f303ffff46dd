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
from script_server import ScriptServer, frame_bytes


def one_picture(frame):
    def play(conn, server):
        conn.sendall(frame)
        server.frames += 1
    return play


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def measure(window=5.0, keys=30):
    frame, _ = frame_bytes()
    server = ScriptServer(one_picture(frame), keep_open=True)
    viewer = procs.Kestrel(server.port)
    try:
        if not wait_until(lambda: server.played is not None, 30):
            raise RuntimeError("the viewer never asked for its picture")
        time.sleep(1.0)  # the picture drawn; from here on nothing changes
        cpu0, requests0, t0 = procs.cpu_seconds(viewer.pid), server.requests, time.monotonic()
        time.sleep(window)
        cpu1, requests1, t1 = procs.cpu_seconds(viewer.pid), server.requests, time.monotonic()
        latencies = []
        for i in range(keys):
            before = len(server.key_times)
            typed = time.monotonic()
            viewer.key(b"a")
            if not wait_until(lambda: len(server.key_times) >= before + 2, 5):
                raise RuntimeError("key %d never reached the server" % i)
            latencies.append(server.key_times[before] - typed)
            time.sleep(0.05 + 0.01 * (i % 7))  # keys at uneven moments of the idle pass
    finally:
        server.finish()
        viewer.wait_exit(5)
        viewer.end()
        server.join(5)
    elapsed = t1 - t0
    return {
        "window_s": round(elapsed, 3),
        "cpu_fraction_of_core": round((cpu1 - cpu0) / elapsed, 5),
        "requests_per_s": round((requests1 - requests0) / elapsed, 1),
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
