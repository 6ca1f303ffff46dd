"""Update latency on a real server: Xtightvnc, or x11vnc over Xvfb
(X11vncDesktop), on 127.0.0.1 with a still desktop, each viewer through the
recording proxy. A small box of the
desktop is filled (bench/desktop_change, which notes the moment the X server
has drawn it), and the latency is the time from then to the last byte of the
first update after it that carries pixels, as it passes the proxy on its way
to the viewer. Changes come two ways: alone, after the desktop has been
still for a few seconds (a viewer that paces itself down when nothing
happens is measured at its slowest), and in a burst, one every 50 ms (a busy
desktop). KESTREL is measured twice: as designed, with a request on every
pass of its loop, and with /ENCODINGS, one request outstanding at a time."""
import json
import os
import statistics
import subprocess
import sys
import time

import frame_stream
import procs
from first_picture import Desktop, make_photo, show_picture
from kestrel_testkit import scratch, xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.proxy import RecordingProxy
from kestrel_testkit.rfb import free_low_port

ONE_REQUEST = "kestrel /ENCODINGS"
VIEWERS = ("kestrel", ONE_REQUEST, "xtightvncviewer", "tigervnc")


def start(name, port, display_env):
    if name == "kestrel":
        return procs.Kestrel(port)
    if name == ONE_REQUEST:
        return procs.Kestrel(port, args=["/ENCODINGS"])
    return frame_stream.start_viewer(name, port, display_env)


class X11vncDesktop:
    """x11vnc over a 640 x 480 Xvfb showing the same photograph-like picture
    as the Xtightvnc desktop, RFB on 127.0.0.1 alone and X on no TCP port,
    and an Xvfb for the peers' windows: the server /ENCODINGS is for."""

    def __enter__(self):
        self.tmp = scratch.folder("kestrel-bench-latency-")
        self.servers = Processes(grace=2.0)
        try:
            xvfb, self.display = xservers.start_with_displayfd(
                self.servers, "Xvfb", ["Xvfb", "-screen", "0", "640x480x24", "-nolisten", "tcp"])
            xservers.check_no_tcp(xvfb, "Xvfb")
            show_picture(self.display, make_photo(os.path.join(self.tmp, "photo.png")))
            self.port = free_low_port()
            vnc = self.servers.start("x11vnc", [
                "x11vnc", "-display", self.display, "-localhost", "-noipv6", "-rfbport",
                str(self.port), "-nopw", "-forever", "-shared", "-nocursor", "-norc", "-noscr",
                "-nowf"])
            xservers.check_listens_on_loopback_only(vnc, self.port, "x11vnc")
            windows, self.window_display = xservers.start_with_displayfd(
                self.servers, "Xvfb-windows",
                ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
            xservers.check_no_tcp(windows, "Xvfb-windows")
        except BaseException:
            self.servers.stop_all()
            raise
        return self

    def window_env(self):
        return dict(os.environ, DISPLAY=self.window_display)

    def __exit__(self, *exc):
        self.servers.stop_all()


class Changer:
    def __init__(self, desk, build=None):
        self.proc = procs.start([frame_stream.bench_binary("desktop_change", build)],
                                env=dict(os.environ, DISPLAY=desk.display), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        self.count = 0

    def change(self):
        i = self.count
        self.count += 1
        box = (i * 37 % 576, i * 53 % 416, 64, 64)
        asked = time.monotonic()
        self.proc.stdin.write("%d %d %d %d\n" % box)
        self.proc.stdin.flush()
        drawn = float(self.proc.stdout.readline())
        return asked, drawn

    def stop(self):
        procs.end(self.proc)


def latency_after(session, asked, drawn, timeout=2.0):
    """Seconds from the change to the first update with pixels after it."""
    def arrived():
        return next((t for t, _, pixels in list(session.updates) if t > asked and pixels), None)
    if not procs.wait_until(lambda: arrived() is not None, timeout):
        raise RuntimeError("no update came after a change")
    return arrived() - drawn


def one_viewer(desk, proxy, changer, name, quiet=5, quiet_gap=2.5, burst=25, burst_gap=0.05):
    count = len(proxy.sessions)
    viewer = start(name, proxy.port, desk.window_env())
    try:
        def pictured():
            return (len(proxy.sessions) > count and
                    proxy.sessions[-1].first_whole_picture is not None)
        if not procs.wait_until(pictured, 30):
            raise RuntimeError(name + " never received a whole picture")
        session = proxy.sessions[-1]
        alone = []
        for _ in range(quiet):
            time.sleep(quiet_gap)
            alone.append(latency_after(session, *changer.change()))
        time.sleep(quiet_gap)
        busy = []
        for i in range(burst):
            asked, drawn = changer.change()
            latency = latency_after(session, asked, drawn)
            if i >= 2:  # the burst's first changes find the viewer still paced down
                busy.append(latency)
            time.sleep(max(0.0, drawn + burst_gap - time.monotonic()))
    finally:
        proxy.session_done.clear()
        if isinstance(viewer, procs.Kestrel):
            viewer.end()
        else:
            procs.end(viewer)
        proxy.session_done.wait(10)
    return {"alone_ms": [round(x * 1000, 2) for x in alone],
            "busy_ms": [round(x * 1000, 2) for x in busy],
            "alone_median_ms": round(statistics.median(alone) * 1000, 2),
            "busy_median_ms": round(statistics.median(busy) * 1000, 2)}


def measure(desk, build=None):
    installed = frame_stream.peers_installed()
    names = [n for n in VIEWERS if n.startswith("kestrel") or installed[n]]
    proxy = RecordingProxy(desk.port)
    changer = Changer(desk, build)
    try:
        return {name: one_viewer(desk, proxy, changer, name) for name in names}
    finally:
        changer.stop()
        proxy.stop()


if __name__ == "__main__":
    try:
        out = {}
        for name, desktop in (("Xtightvnc", Desktop), ("x11vnc", X11vncDesktop)):
            with desktop() as d:
                out[name] = measure(d, sys.argv[1] if len(sys.argv) > 1 else None)
        print(json.dumps(out, indent=1))
    finally:
        procs.stop_all()
