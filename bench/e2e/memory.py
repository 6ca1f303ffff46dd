"""Peak resident memory of KESTREL (headless): connected and idle after one
whole picture, and after one Raw rectangle of 3 MB and of 30 MB streamed
through it, on a 640 x 480 desktop and on one of 8000 x 8000. The receive
buffer is bounded, so the figure should not move with the rectangle or the
desktop."""
import json
import sys
import time

import procs
from kestrel_testkit.processes import status_kib
from kestrel_testkit.rfb import rect, update
from plays import frame_bytes, one_picture, picture_row, serve

ROW = 1000  # rectangle width: wider than the screen, its columns beyond it clipped


def big_rectangle(height):
    rows = b"".join(picture_row(ROW, r % 480) for r in range(480))

    def play(conn, server):
        conn.sendall(update(rect(0, 0, ROW, height, 0)))
        left = height
        while left > 0:
            n = min(left, 480)
            conn.sendall(rows[:n * ROW])
            left -= n
        server.frames += 1
    return play


def peak_after(play, width=640, height=480, binary=None):
    server = serve(play, width=width, height=height, keep_open=True)
    viewer = procs.Kestrel(server.port, binary=binary)
    try:
        if not procs.wait_until(lambda: server.played is not None, 120):
            raise RuntimeError("the rectangle was never all sent")
        # Drawn once a request follows the last byte: none goes out mid-update.
        if not procs.wait_until(
                lambda: server.request_times and server.request_times[-1] > server.played, 120):
            raise RuntimeError("the viewer never finished the update")
        time.sleep(0.5)
        return status_kib(viewer.pid, "VmHWM")
    finally:
        server.finish()
        viewer.wait_exit(5)
        viewer.end()
        server.join(5)


def measure(binary=None):
    frame, _ = frame_bytes()
    out = {
        "idle": peak_after(one_picture(frame), binary=binary),
        "rect_3MB": peak_after(big_rectangle(3000), binary=binary),
        "rect_30MB": peak_after(big_rectangle(30000), binary=binary),
        "rect_30MB_desktop_8000x8000": peak_after(big_rectangle(30000), 8000, 8000,
                                                  binary=binary),
    }
    result = {"peak_rss_kib": out}
    result["ratio_30MB_over_3MB"] = round(out["rect_30MB"] / out["rect_3MB"], 4)
    result["ratio_big_desktop_over_small"] = round(
        out["rect_30MB_desktop_8000x8000"] / out["rect_30MB"], 4)
    result["ratio_over_4MiB"] = round(max(out.values()) / 4096, 4)
    return result


if __name__ == "__main__":
    try:
        print(json.dumps(measure(sys.argv[1] if len(sys.argv) > 1 else None), indent=1))
    finally:
        procs.stop_all()
