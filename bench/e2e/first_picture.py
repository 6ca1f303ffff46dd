"""Time to the first whole picture from a real server: Xtightvnc on 127.0.0.1
with a 640 x 480 photograph-like desktop, each viewer through the recording
proxy, from the connection to the last byte of the first update that
completes the picture. For KESTREL its 15-second wait (from its line to the
key that ends it) is taken off. The viewers take turns in a shuffled order,
round after round, in one run."""
import json
import os
import random
import statistics
import subprocess
import sys
import time

import frame_stream
import procs
from kestrel_testkit import scratch, xservers
from kestrel_testkit.processes import Processes, cpu_seconds, status_kib
from kestrel_testkit.proxy import RecordingProxy


def run_kestrel(proxy):
    viewer = procs.Kestrel(proxy.port)
    proxy.session_done.wait(30)
    viewer.wait_exit(5)
    viewer.end()
    if viewer.wait_line_time is None or viewer.key_time is None:
        raise RuntimeError("kestrel never showed its wait line:\n" +
                           viewer.output.decode("utf-8", "replace"))
    return viewer.wait_time()


def run_xtightvncviewer(proxy, desk):
    viewer = procs.start(["xtightvncviewer", "-encodings", "raw", "127.0.0.1::%d" % proxy.port],
                         env=desk.window_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    proxy.session_done.wait(30)
    procs.end(viewer)
    return 0.0


def run_tigervnc(proxy, desk):
    viewer = frame_stream.start_viewer("tigervnc", proxy.port, desk.window_env())
    proxy.session_done.wait(30)
    procs.end(viewer)
    return 0.0


def run_vncsnapshot(proxy, tmp):
    viewer = procs.start(["vncsnapshot", "-quiet", "-encodings", "raw",
                          "127.0.0.1::%d" % proxy.port, os.path.join(tmp, "snapshot.jpg")],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    proxy.session_done.wait(30)
    try:
        viewer.wait(10)
    except subprocess.TimeoutExpired:
        pass
    procs.end(viewer)
    return 0.0


def make_photo(path, width=640, height=480):
    """A photograph-like picture: a seeded plasma fractal, softened."""
    subprocess.run(["convert", "-seed", "7", "-size", "%dx%d" % (width, height),
                    "plasma:fractal", "-blur", "0x2", path], check=True, timeout=60)
    return path


def show_picture(display, path):
    """Paints the root window of an X display with a picture; returns how
    many colours the display then shows."""
    env = dict(os.environ, DISPLAY=display)
    # ImageMagick paints the root window and leaves; its exit code is 1
    # even when it did, so the picture is checked instead.
    subprocess.run(["display", "-window", "root", path], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    colours = subprocess.run(
        "xwd -root -silent | convert xwd:- -format %k info:", shell=True, env=env,
        capture_output=True, text=True, timeout=30).stdout.strip()
    if int(colours or 0) < 1000:
        raise RuntimeError("the picture did not reach the desktop (%s colours)" % colours)
    return int(colours)


class Desktop:
    """Xtightvnc with a 640 x 480 desktop showing a photograph-like picture,
    listening for RFB on 127.0.0.1 alone and for X on no TCP port, and an
    Xvfb (no TCP either) for the window of xtightvncviewer."""

    def __enter__(self):
        self.tmp = scratch.folder("kestrel-bench-first-")
        photo = make_photo(os.path.join(self.tmp, "photo.png"))
        self.servers = Processes(grace=2.0)
        try:
            vnc, self.display, self.port = xservers.start_xtightvnc(self.servers, (640, 480),
                                                                    "kestrel-bench")
            self.listening = xservers.tcp_listeners(vnc.pid)
            self.colours = show_picture(self.display, photo)
            xvfb, self.window_display = xservers.start_with_displayfd(
                self.servers, "Xvfb", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
            xservers.check_no_tcp(xvfb, "Xvfb")
        except BaseException:
            self.servers.stop_all()
            raise
        return self

    def window_env(self):
        """The environment of a viewer that opens a window (on the Xvfb)."""
        return dict(os.environ, DISPLAY=self.window_display)

    def __exit__(self, *exc):
        self.servers.stop_all()


def session_of(proxy, name, count):
    if len(proxy.sessions) != count + 1:
        raise RuntimeError(name + " made no connection")
    s = proxy.sessions[-1]
    if s.error:
        raise RuntimeError("%s: %s" % (name, s.error))
    if s.first_whole_picture is None:
        raise RuntimeError(name + " never received a whole picture")
    return s


def first_picture(desk, rounds=9, seed=1):
    proxy = RecordingProxy(desk.port, end_after_first_picture=True)
    viewers = {
        "kestrel": lambda: run_kestrel(proxy),
        "xtightvncviewer": lambda: run_xtightvncviewer(proxy, desk),
        "vncsnapshot": lambda: run_vncsnapshot(proxy, desk.tmp),
    }
    if frame_stream.peers_installed()["tigervnc"]:
        viewers["tigervnc"] = lambda: run_tigervnc(proxy, desk)
    times = {name: [] for name in viewers}
    details = {}
    rng = random.Random(seed)
    try:
        for _ in range(rounds):
            order = list(viewers)
            rng.shuffle(order)
            for name in order:
                proxy.session_done.clear()
                count = len(proxy.sessions)
                waited = viewers[name]()
                s = session_of(proxy, name, count)
                times[name].append(s.first_whole_picture - s.connected - waited)
                details[name] = {"bpp": s.bpp, "encodings": s.encodings,
                                 "version": "%d.%d" % s.version, "security": s.security,
                                 "server_bytes": s.server_bytes}
                time.sleep(0.2)
    finally:
        proxy.stop()
    medians = {name: statistics.median(t) for name, t in times.items()}
    return {
        "rounds": rounds,
        "listening": desk.listening,
        "picture_colours": desk.colours,
        "ms": {name: [round(t * 1000, 2) for t in ts] for name, ts in times.items()},
        "median_ms": {name: round(m * 1000, 2) for name, m in medians.items()},
        "kestrel_over": {name: round(medians["kestrel"] / m, 3)
                         for name, m in medians.items() if name != "kestrel"},
        "sessions": details,
    }


def idle_and_memory(desk, window=4.0, windows=3):
    """Each viewer connected to the unchanging desktop: CPU per second and
    requests per second over a quiet window after its first whole picture,
    and its peak resident memory then (vncsnapshot: just before it ends)."""
    proxy = RecordingProxy(desk.port)
    out = {}
    try:
        for name in ("kestrel", "xtightvncviewer", "vncsnapshot"):
            count = len(proxy.sessions)
            if name == "kestrel":
                viewer = procs.Kestrel(proxy.port)
                proc = viewer.proc
            elif name == "xtightvncviewer":
                proc = procs.start(["xtightvncviewer", "-encodings", "raw",
                                    "127.0.0.1::%d" % proxy.port], env=desk.window_env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            else:
                proc = procs.start(["vncsnapshot", "-quiet", "-encodings", "raw",
                                    "127.0.0.1::%d" % proxy.port,
                                    os.path.join(desk.tmp, "idle.jpg")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            if name == "vncsnapshot":
                peak = 0
                while proc.poll() is None:
                    try:
                        peak = max(peak, status_kib(proc.pid, "VmHWM"))
                    except (FileNotFoundError, KeyError, ProcessLookupError):
                        break
                    time.sleep(0.002)
                out[name] = {"peak_rss_kib": peak}
                proxy.session_done.wait(10)
                continue
            if not procs.wait_until(lambda: len(proxy.sessions) > count and
                                    proxy.sessions[-1].first_whole_picture is not None, 30,
                                    step=0.01):
                raise RuntimeError(name + " never received a whole picture")
            s = proxy.sessions[-1]
            time.sleep(1.0)
            shares, rates = [], []
            for _ in range(windows):
                cpu0, r0, t0 = cpu_seconds(proc.pid), s.requests, time.monotonic()
                time.sleep(window)
                cpu1, r1, t1 = cpu_seconds(proc.pid), s.requests, time.monotonic()
                shares.append((cpu1 - cpu0) / (t1 - t0))
                rates.append((r1 - r0) / (t1 - t0))
            out[name] = {"cpu_fraction_of_core": round(statistics.median(shares), 5),
                         "cpu_fraction_each_window": [round(x, 5) for x in shares],
                         "requests_per_s": round(statistics.median(rates), 1),
                         "peak_rss_kib": status_kib(proc.pid, "VmHWM")}
            proxy.session_done.clear()
            if name == "kestrel":
                viewer.end()
            else:
                procs.end(proc)
            proxy.session_done.wait(10)
    finally:
        proxy.stop()
    return out


def measure(rounds=9):
    with Desktop() as desk:
        return {"first_picture": first_picture(desk, rounds),
                "idle_and_memory": idle_and_memory(desk)}


if __name__ == "__main__":
    try:
        print(json.dumps(measure(int(sys.argv[1]) if len(sys.argv) > 1 else 9), indent=1))
    finally:
        procs.stop_all()
