"""What the pointer's moves cost when the window's pointer is the server's
cursor, against a viewer the server draws its cursor for.

Xtigervnc (its own cursor on, a still desktop with an xterm) serves two sessions one after
the other, each through a recording proxy: KESTREL in a window with /MOUSE
/ENCODINGS /COLOR, which announces Cursor, and with /MOUSE /COLOR, which
does not (the server then draws its cursor into the picture at every move).
In each, xdotool moves the viewer's pointer over the window the same given
number of times over bare root; the proxy counts the updates, their pixels and the bytes
the server sent meanwhile. The pixels are the fair comparison: the second
viewer is sent Raw, the first whatever /ENCODINGS gets. Everything listens
on 127.0.0.1 only and every process is ended by its id.

    python3 bench/e2e/cursor_moves.py [--moves 200]"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "tests", "pylib")]

from kestrel_testkit import xservers  # noqa: E402
from kestrel_testkit.processes import Processes  # noqa: E402
from kestrel_testkit.proxy import RecordingProxy  # noqa: E402
from kestrel_testkit.rfb import free_low_port  # noqa: E402
from kestrel_testkit.viewer import Kestrel  # noqa: E402

VIEWER_DISPLAY = (1400, 1100)  # a window of 1280 x 960: scale 2
CURSOR = -239


def viewer_window(display):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KESTREL"],
                           env={"DISPLAY": display}, capture_output=True, text=True, timeout=10)
    return found.stdout.split()[0] if found.stdout.split() else None


def session(port, display, args, moves, kestrel, processes):
    proxy = RecordingProxy(port)
    try:
        viewer = Kestrel(proxy.port, args=args, processes=processes, binary=kestrel,
                         env={"KESTREL_VIDEO": "window", "DISPLAY": display})
        if not viewer.line_seen.wait(20):
            raise RuntimeError("no wait line: %r" % bytes(viewer.output))
        window = xservers.wait_until("the viewer's window", lambda: viewer_window(display))
        time.sleep(2.0)  # the first picture
        # Over the xterm and back: the served pointer has a cursor from then on
        # (until a window's cursor is shown, Xtigervnc's is empty).
        for x, y in ((40, 20), (640, 500)):
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)],
                           env={"DISPLAY": display}, check=True, timeout=10)
            time.sleep(0.3)
        s = proxy.sessions[-1]
        updates, sent = len(s.updates), s.server_bytes
        for i in range(moves):
            # Over bare root, screen pixels of a 640 x 480 picture at scale 2.
            x, y = 2 * (320 + (i * 7) % 300), 2 * (250 + (i * 13) % 200)
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)],
                           env={"DISPLAY": display}, check=True, timeout=10)
            time.sleep(0.01)
        time.sleep(1.0)
        result = {"args": args, "updates": len(s.updates) - updates,
                  "pixels": sum(u[2] for u in s.updates[updates:]),
                  "bytes": s.server_bytes - sent, "cursor_rectangles": s.rectangles[CURSOR]}
        viewer.key(b"\x1b\x1b")
        viewer.wait_exit(10)
        return result
    finally:
        proxy.stop()


def measure(moves=200, kestrel=None):
    processes = Processes()
    try:
        port = free_low_port()
        vnc, served = xservers.start_with_displayfd(
            processes, "Xtigervnc", ["Xtigervnc", "-geometry", "640x480", "-depth", "24",
                                     "-interface", "127.0.0.1", "-SecurityTypes", "None",
                                     "-rfbport", str(port), "-nolisten", "tcp"])
        xservers.check_listens_on_loopback_only(vnc, port, "Xtigervnc")
        subprocess.run(["xsetroot", "-display", served, "-solid", "#2f6f9f"], check=True,
                       timeout=10)
        processes.start("xterm", ["xterm", "-geometry", "20x4+0+0"], display=served)
        viewer_x, display = xservers.start_with_displayfd(
            processes, "Xvfb-viewer",
            ["Xvfb", "-screen", "0", "%dx%dx24" % VIEWER_DISPLAY, "-nolisten", "tcp"])
        xservers.check_no_tcp(viewer_x, "Xvfb-viewer")
        result = {"moves": moves}
        result["cursor"] = session(port, display, ["/MOUSE", "/ENCODINGS", "/COLOR"], moves,
                                   kestrel, processes)
        result["drawn"] = session(port, display, ["/MOUSE", "/COLOR"], moves, kestrel,
                                  processes)
        drawn = result["drawn"]["pixels"]
        result["pixels_cursor_over_drawn"] = result["cursor"]["pixels"] / drawn if drawn else None
        return result
    finally:
        processes.stop_all()
        shutil.rmtree(processes.dir, True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--moves", type=int, default=200)
    parser.add_argument("--kestrel", default=os.environ.get("KESTREL_BIN"))
    args = parser.parse_args()
    print(json.dumps(measure(args.moves, args.kestrel), indent=2))


if __name__ == "__main__":
    main()
