"""The C++ frame server (bench/frame_server) from Python, and the viewers
that read its stream: KESTREL headless or in a window, the bare reader, and
the peers xtightvncviewer and TigerVNC's vncviewer in a window. Each viewer
is measured by the CPU time it spends per whole 640 x 480 Raw frame over a
window of the stream, and by its frame rate."""
import json
import os
import shutil
import statistics
import subprocess
import threading
import time

import procs
from kestrel_testkit import scratch, xservers
from kestrel_testkit.processes import Processes, cpu_seconds
from plays import frame_bytes

HERE = os.path.dirname(os.path.abspath(__file__))


def bench_binary(name, build=None):
    build = build or os.path.join(HERE, "..", "..", "build", "release")
    return os.path.join(build, "bench", name)


_pixels_file = None


def pixels_file():
    """The streamed picture, one byte per pixel, written once per run."""
    global _pixels_file
    if _pixels_file is None:
        _, pixels = frame_bytes()
        _pixels_file = os.path.join(scratch.folder("kestrel-bench-frames-"), "pixels")
        with open(_pixels_file, "wb") as f:
            f.write(pixels)
    return _pixels_file


class FrameServer:
    """One session of the frame server: `port` once it listens, `streaming`
    (a threading.Event) once its first frame goes out, result() at the end."""

    def __init__(self, seconds, build=None):
        self.proc = procs.start(self.argv(seconds, build), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("port "):
            raise RuntimeError("frame_server did not start: %r %s" %
                               (line, self.proc.stderr.read()))
        self.port = int(line.split()[1])
        self.streaming = threading.Event()
        self.started = None
        self._result = None
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def argv(self, seconds, build):
        return [bench_binary("frame_server", build), pixels_file(), "%.3f" % seconds]

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("streaming "):
                self.started = float(line.split()[1])
                self.streaming.set()
            elif line.startswith("{"):
                self._result = json.loads(line)

    def result(self, timeout):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            procs.end(self.proc)
            raise RuntimeError("frame_server did not end")
        self._thread.join(5)
        if self.proc.returncode != 0 or self._result is None:
            raise RuntimeError("frame_server failed: %s" % self.proc.stderr.read())
        return self._result

    def rate(self):
        r = self._result
        return r["frames"] / (r["ended"] - r["started"])


def run_bare(seconds, build=None, map_pixels=False):
    """The bare reader's frames per second over a whole session."""
    server = FrameServer(seconds, build)
    args = [bench_binary("bare_reader", build)] + (["--map"] if map_pixels else [])
    proc = procs.start(args + [str(server.port)], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    out, err = proc.communicate(seconds + 60)
    r = server.result(30)
    if proc.returncode != 0:
        raise RuntimeError("bare reader failed: %r" % err)
    frame = len(frame_bytes()[0])
    if int(out) != r["frames"] * frame:
        raise RuntimeError("the bare reader read %s bytes of %d" % (out, r["frames"] * frame))
    return server.rate(), r


def run_kestrel(seconds, build=None, snapshot=None, env=None):
    """KESTREL's frames per second over a whole session (headless unless env says)."""
    server = FrameServer(seconds, build)
    viewer = procs.Kestrel(server.port, snapshot=snapshot, env=env)
    r = server.result(seconds + 60)
    viewer.wait_exit(30)
    viewer.end()
    if r["ended"] == 0:
        raise RuntimeError("kestrel did not end with the stream:\n" +
                           viewer.output.decode("utf-8", "replace")[-2000:])
    return server.rate(), r


TIGER = "xtigervncviewer"


def peers_installed():
    return {"xtightvncviewer": shutil.which("xtightvncviewer") is not None,
            "tigervnc": shutil.which(TIGER) is not None}


def start_viewer(name, port, display_env, build=None):
    """A viewer of the stream. KESTREL answers its prompts itself (procs.Kestrel)."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if name == "bare reader":
        return procs.start([bench_binary("bare_reader", build), str(port)], **quiet)
    if name == "kestrel headless":
        return procs.Kestrel(port)
    if name == "kestrel window":
        return procs.Kestrel(port, env=dict(display_env, KESTREL_VIDEO="window"))
    if name == "xtightvncviewer":
        return procs.start(["xtightvncviewer", "-bgr233", "-encodings", "raw",
                            "127.0.0.1::%d" % port], env=display_env, **quiet)
    if name == "tigervnc":
        return procs.start([TIGER, "-PreferredEncoding=Raw", "-AutoSelect=0", "-FullColor=0",
                            "-LowColorLevel=2", "-ReconnectOnError=0", "-AlertOnFatalError=0",
                            "-RemoteResize=0", "127.0.0.1::%d" % port], env=display_env, **quiet)
    raise ValueError(name)


def cpu_per_frame(name, display_env, xserver_pid=None, warm=0.7, window=2.0, build=None):
    """CPU milliseconds the viewer spends per whole frame, over `window`
    seconds of the stream after `warm` seconds of it; also the X server's."""
    server = FrameServer(warm + window + 0.5, build)
    viewer = start_viewer(name, server.port, display_env, build)
    pid = viewer.pid
    try:
        if not server.streaming.wait(30):
            raise RuntimeError(name + " never asked for the screen")
        time.sleep(max(0.0, server.started + warm - time.monotonic()))
        c0, x0, t0 = cpu_seconds(pid), xserver_cpu(xserver_pid), time.monotonic()
        time.sleep(window)
        c1, x1, t1 = cpu_seconds(pid), xserver_cpu(xserver_pid), time.monotonic()
        r = server.result(30)
    finally:
        if isinstance(viewer, procs.Kestrel):
            viewer.wait_exit(5)
            viewer.end()
        else:
            procs.end(viewer)
    frames = sum(1 for s in r["sent_at"] if t0 <= s <= t1)
    if frames == 0:
        raise RuntimeError(name + " read no frame in the window")
    out = {"frames": frames, "fps": frames / (t1 - t0),
           "cpu_ms_per_frame": (c1 - c0) / frames * 1000, "bits_per_pixel": r["bits_per_pixel"]}
    if xserver_pid:
        out["xserver_cpu_ms_per_frame"] = (x1 - x0) / frames * 1000
    return out


def xserver_cpu(pid):
    return cpu_seconds(pid) if pid else 0.0


class Xvfb:
    """An Xvfb of its own (no TCP), for viewers' windows: `display`, `pid`, env()."""

    def __enter__(self):
        self.servers = Processes(grace=2.0)
        try:
            proc, self.display = xservers.start_with_displayfd(
                self.servers, "Xvfb", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
            xservers.check_no_tcp(proc, "Xvfb")
        except BaseException:
            self.servers.stop_all()
            raise
        self.pid = proc.pid
        return self

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def __exit__(self, *exc):
        self.servers.stop_all()


def spread(values):
    """Median and the range of a list of figures."""
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def window_cpu(xvfb, rounds=3, build=None):
    """Each viewer in turn, round after round, in one Xvfb. The bare reader's
    CPU per frame over KESTREL's is the frame rate the two would reach, each
    with a core of its own: a ratio that the machine's other work moves far
    less than it moves the rates themselves."""
    names = ["bare reader", "kestrel headless", "kestrel window"]
    installed = peers_installed()
    names += [n for n in ("xtightvncviewer", "tigervnc") if installed[n]]
    runs = {n: [] for n in names}
    for _ in range(rounds):
        for n in names:
            runs[n].append(cpu_per_frame(n, xvfb.env(), xvfb.pid, build=build))
            time.sleep(0.2)
    out = {"rounds": rounds, "runs": runs, "cpu_ms_per_frame": {}, "ratios": {}}
    for n in names:
        out["cpu_ms_per_frame"][n] = spread([r["cpu_ms_per_frame"] for r in runs[n]])
    for a, b in [("kestrel window", "kestrel headless"), ("kestrel window", "xtightvncviewer"),
                 ("kestrel window", "tigervnc"), ("bare reader", "kestrel headless")]:
        if a in runs and b in runs:
            out["ratios"]["%s / %s" % (a, b)] = spread(
                [x["cpu_ms_per_frame"] / y["cpu_ms_per_frame"] for x, y in zip(runs[a], runs[b])])
    return out
