"""Peak resident memory of KESTREL (headless): connected and idle after one
whole picture, and after one Raw rectangle of 3 MB and of 30 MB streamed
through it, on a 640 x 480 desktop and on one of 8000 x 8000; and with
/ENCODINGS after a whole Zlib and a whole ZRLE picture (both inflate streams
in use) and then the 30 MB Raw rectangle. The receive buffer is bounded, so
the figure should not move with the rectangle or the desktop."""
import json
import os
import shlex
import statistics
import sys
import time
import zlib

import procs
from kestrel_testkit import scratch
from kestrel_testkit.processes import status_kib
from kestrel_testkit.rfb import ZLIB, ZRLE, rect, u32, update
from plays import HEIGHT, WIDTH, frame_bytes, one_picture, picture_row, serve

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


def compressed_pictures():
    """One update: the picture as a Zlib rectangle and again as ZRLE tiles,
    each of raw pixels, each through a zlib stream of its own."""
    rows = [picture_row(WIDTH, r) for r in range(HEIGHT)]
    zlib_data = zlib.compressobj()
    zlib_data = zlib_data.compress(b"".join(rows)) + zlib_data.flush(zlib.Z_SYNC_FLUSH)
    tiles = bytearray()
    for ty in range(0, HEIGHT, 64):
        for tx in range(0, WIDTH, 64):
            tiles += b"\x00"  # a raw tile
            for r in rows[ty:ty + 64]:
                tiles += r[tx:tx + 64]
    zrle_data = zlib.compressobj()
    zrle_data = zrle_data.compress(bytes(tiles)) + zrle_data.flush(zlib.Z_SYNC_FLUSH)
    return update(rect(0, 0, WIDTH, HEIGHT, ZLIB) + u32(len(zlib_data)) + zlib_data,
                  rect(0, 0, WIDTH, HEIGHT, ZRLE) + u32(len(zrle_data)) + zrle_data)


def compressed_then_big(height):
    big = big_rectangle(height)

    def play(conn, server):
        conn.sendall(compressed_pictures())
        big(conn, server)
    return play


def peak_after(play, width=640, height=480, binary=None, args=()):
    server = serve(play, width=width, height=height, keep_open=True)
    viewer = procs.Kestrel(server.port, binary=binary, args=args)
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


def fixed_layout(binary):
    """The viewer started with its address space laid out the same way every
    time (setarch -R): where the libraries' pages fall no longer moves the
    figure, so two cases compare to the KiB."""
    folder = scratch.folder("kestrel-bench-memory-")
    path = os.path.join(folder, "kestrel")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec setarch "$(uname -m)" -R %s "$@"\n' % shlex.quote(binary))
    os.chmod(path, 0o755)
    return path


def measure(binary=None, rounds=3):
    """Each case `rounds` times in turn: where a library's pages fall moves
    the figure by up to 200 KiB from one start to the next, so the median of
    each case is the figure, the largest beside it. The ratios, whether the
    figure moves with the rectangle or the desktop, come from one start more
    of each case with a fixed layout."""
    binary = os.path.abspath(binary or procs.kestrel_binary())
    frame, _ = frame_bytes()

    def cases(b):
        return {
            "idle": lambda: peak_after(one_picture(frame), binary=b),
            "rect_3MB": lambda: peak_after(big_rectangle(3000), binary=b),
            "rect_30MB": lambda: peak_after(big_rectangle(30000), binary=b),
            "rect_30MB_desktop_8000x8000": lambda: peak_after(big_rectangle(30000), 8000, 8000,
                                                              binary=b),
            "encodings_zlib_zrle_30MB": lambda: peak_after(compressed_then_big(30000), binary=b,
                                                           args=["/COLOR", "/ENCODINGS"]),
        }
    each = {name: [] for name in cases(binary)}
    for _ in range(rounds):
        for name, case in cases(binary).items():
            each[name].append(case())
    out = {name: int(statistics.median(v)) for name, v in each.items()}
    fixed = {name: case() for name, case in cases(fixed_layout(binary)).items()}
    result = {"peak_rss_kib": out, "each_kib": each, "fixed_layout_kib": fixed,
              "largest_kib": max(max(v) for v in each.values())}
    result["ratio_30MB_over_3MB"] = round(fixed["rect_30MB"] / fixed["rect_3MB"], 4)
    result["ratio_big_desktop_over_small"] = round(
        fixed["rect_30MB_desktop_8000x8000"] / fixed["rect_30MB"], 4)
    result["ratio_over_4MiB"] = round(max(out.values()) / 4096, 4)
    return result


if __name__ == "__main__":
    try:
        print(json.dumps(measure(sys.argv[1] if len(sys.argv) > 1 else None), indent=1))
    finally:
        procs.stop_all()
