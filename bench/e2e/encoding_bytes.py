"""Bytes a server sends for the same activity to three viewers at once: KESTREL
asking for Raw and RRE (/COLOR), KESTREL with /ENCODINGS (/COLOR
/ENCODINGS), and TigerVNC's vncviewer at 8 bits per pixel preferring ZRLE.

One x11vnc over Xvfb (640 x 480, the size of KESTREL's screen, so every
viewer asks for the same area) serves the three sessions side by side, each
through a recording proxy of its own that counts the server's bytes. Once
every viewer has its first whole picture, a scripted activity runs inside
the view for the given seconds: pictures moved step by step, a root colour
changed now and then, a clock ticking. Everything listens on 127.0.0.1 only
and every process is ended by its id.

    python3 bench/e2e/encoding_bytes.py [--seconds 30]"""
import argparse
import json
import shutil
import os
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
from kestrel_testkit.xservers import Desktop  # noqa: E402

SIZE = (640, 480)


def photo(width, height):
    """Smooth colour gradients with soft bands: what compresses least."""
    return [[((x * 255) // width, (y * 255) // height, ((x + y) * 3) % 256)
             for x in range(width)] for y in range(height)]


def text_like(width, height):
    """Dark strokes on white in lines, as a page of text looks."""
    rows = []
    for y in range(height):
        line = y % 14
        rows.append([(20, 20, 20) if 3 <= line <= 10 and (x * 7 + y * 3) % 11 < 4 and
                     x % 60 < 52 else (250, 250, 250) for x in range(width)])
    return rows


def show_windows(processes, display):
    """The byte count's picture on `display`: a root colour and three windows
    (two photographs, one of text), once the X server shows them."""
    desktop = Desktop(processes, display)
    desktop.root_colour((47, 111, 159))
    desktop.window(20, 20, photo(220, 160))
    desktop.window(300, 60, text_like(300, 220))
    desktop.window(60, 260, photo(160, 120))
    desktop.wait_until_shown()


def start_desktop(processes):
    display = xservers.start_xvfb(processes, SIZE)
    show_windows(processes, display)
    if shutil.which("xclock"):
        processes.start("xclock", ["xclock", "-geometry", "120x120+500+340", "-update", "1"],
                        display=display)
    port = free_low_port()
    vnc = processes.start("x11vnc", ["x11vnc", "-display", display, "-localhost", "-noipv6",
                                     "-rfbport", str(port), "-nopw", "-forever", "-shared",
                                     "-nocursor", "-norc", "-noscr", "-nowf"])
    xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
    return display, port


def windows(display):
    out = subprocess.run(["xdotool", "search", "--name", "kestrel-test"],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return out.stdout.split()


def activity(display, seconds):
    """The same moves every run: each step moves one picture along a path
    inside the view; every sixth step the root colour changes."""
    env = dict(os.environ, DISPLAY=display)
    ids = windows(display)
    roots = ["#2f6f9f", "#6f2f4f", "#3f7f3f", "#20202f"]
    start = time.monotonic()
    step = 0
    while time.monotonic() - start < seconds:
        wid = ids[step % len(ids)]
        x = 20 + (step * 37) % 300
        y = 20 + (step * 23) % 220
        subprocess.run(["xdotool", "windowmove", wid, str(x), str(y)], env=env)
        if step % 6 == 5:
            subprocess.run(["xsetroot", "-solid", roots[(step // 6) % len(roots)]], env=env)
        step += 1
        time.sleep(0.5)
    return step


def wait_for_pictures(proxies, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        sessions = [p.sessions[-1] if p.sessions else None for p in proxies]
        if all(s is not None and s.first_whole_picture is not None for s in sessions):
            return True
        time.sleep(0.2)
    return False


def measure(seconds=30, kestrel=None):
    xservers.require_programs(["Xvfb", "x11vnc", "xdotool", "xsetroot", "xwud", "vncviewer"])
    processes = Processes(grace=2.0)
    try:
        display, port = start_desktop(processes)
        # The display vncviewer's window opens on.
        viewer_x, viewer_display = xservers.start_with_displayfd(
            processes, "Xvfb-viewer", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
        xservers.check_no_tcp(viewer_x, "Xvfb-viewer")
        names = ("raw", "encodings", "tigervnc")
        proxies = {n: RecordingProxy(port) for n in names}
        raw = Kestrel(proxies["raw"].port, args=["/COLOR"], processes=processes, binary=kestrel)
        enc = Kestrel(proxies["encodings"].port, args=["/COLOR", "/ENCODINGS"],
                      processes=processes, binary=kestrel)
        tiger = processes.start("vncviewer", [
            "vncviewer", "-AutoSelect=0", "-PreferredEncoding=ZRLE", "-FullColor=0",
            "-LowColorLevel=2", "-Shared=1", "-SecurityTypes=None",
            "127.0.0.1::%d" % proxies["tigervnc"].port], display=viewer_display)
        # The proxy follows KESTREL's sessions to their first whole picture;
        # vncviewer's is given the same time and a little more.
        pictures = wait_for_pictures([proxies["raw"], proxies["encodings"]])
        time.sleep(3.0)
        before = {n: p.sessions[-1].server_bytes if p.sessions else 0 for n, p in proxies.items()}
        steps = activity(display, seconds)
        time.sleep(2.0)
        after = {n: p.sessions[-1].server_bytes if p.sessions else 0 for n, p in proxies.items()}
        for v in (raw, enc):
            v.key(b"\x1b\x1b")
            v.wait_exit(10)
        processes.stop(tiger)
        result = {"seconds": seconds, "steps": steps, "first_pictures_in": pictures}
        for n, p in proxies.items():
            s = p.sessions[-1] if p.sessions else None
            result[n] = {"bytes": after[n], "activity_bytes": after[n] - before[n],
                         "encodings": sorted(s.encodings_seen()) if s else [],
                         "parse_error": str(s.error) if s and s.error else None}
            p.stop()
        r, e, t = (result[n]["bytes"] for n in names)
        result["encodings_over_raw"] = e / r if r else None
        result["encodings_over_tigervnc"] = e / t if t else None
        return result
    finally:
        processes.stop_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--kestrel", default=os.environ.get("KESTREL_BIN"))
    args = parser.parse_args()
    print(json.dumps(measure(args.seconds, args.kestrel), indent=2))


if __name__ == "__main__":
    main()
