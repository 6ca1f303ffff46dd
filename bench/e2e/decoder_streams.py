"""CPU per update of the compressed decoders, against TigerVNC's vncviewer on
the same stream.

A session of scripted activity (pictures moved step by step, the root colour
changed now and then, a ticking clock) is recorded by KESTREL itself
(--record, an FBS file) from x11vnc over Xvfb and from Xtigervnc, once asking
for ZRLE alone and once for Hextile alone, at 8 bits per pixel (/COLOR). The
frame server (bench/frame_server --replay) then serves each recording to one
viewer at a time, as fast as the viewer reads it: the recording's ServerInit,
its messages once, then the same messages again and again (a ZRLE or Zlib
stream goes on without a second zlib header, so that it inflates on from
itself). The viewers: KESTREL /COLOR /ENCODINGS headless and in a window,
and TigerVNC's vncviewer at 8 bits per pixel in a window, both windows on one
Xvfb. Each is measured by its CPU time over a window of the stream divided
by the updates served in it; the viewers take turns, round after round, and
each ratio is taken within a round. Everything listens on 127.0.0.1 only and
every process is ended by its id.

    python3 bench/e2e/decoder_streams.py [--rounds 3]"""
import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "tests", "pylib")]

import frame_stream  # noqa: E402
import procs  # noqa: E402
from encoding_bytes import SIZE, activity, show_windows  # noqa: E402
from kestrel_testkit import scratch, xservers  # noqa: E402
from kestrel_testkit.pngread import read_png  # noqa: E402
from kestrel_testkit.processes import Processes, cpu_seconds  # noqa: E402
from kestrel_testkit.rfb import free_low_port  # noqa: E402
from kestrel_testkit.viewer import Kestrel  # noqa: E402

RAW, COPYRECT, RRE, HEXTILE, ZLIB, ZRLE = 0, 1, 2, 5, 6, 16
LAST_RECT, DESKTOP_SIZE, EXTENDED_DESKTOP_SIZE = -224, -223, -308
SERVERS = ("x11vnc", "Xtigervnc")
ENCODINGS = ("zrle", "hextile")
VIEWERS = ("kestrel headless", "kestrel window", "tigervnc")


# --- Recording ------------------------------------------------------------------

def start_server(processes, server):
    """The server over a 640 x 480 desktop of pictures and a clock: its port
    and its X display."""
    port = free_low_port()
    if server == "x11vnc":
        xvfb, display = xservers.start_with_displayfd(
            processes, "Xvfb", ["Xvfb", "-screen", "0", "%dx%dx24" % SIZE, "-nolisten", "tcp"])
        xservers.check_no_tcp(xvfb, "Xvfb")
        vnc = processes.start("x11vnc", ["x11vnc", "-display", display, "-localhost", "-noipv6",
                                         "-rfbport", str(port), "-nopw", "-forever", "-shared",
                                         "-nocursor", "-norc", "-noscr", "-nowf"])
        xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
    else:
        vnc, display = xservers.start_with_displayfd(
            processes, "Xtigervnc", ["Xtigervnc", "-geometry", "%dx%d" % SIZE, "-depth", "24",
                                     "-interface", "127.0.0.1", "-SecurityTypes", "None",
                                     "-rfbport", str(port), "-nolisten", "tcp", "-nocursor"])
        xservers.check_listens_on_loopback_only(vnc, port, "Xtigervnc")
    show_windows(processes, display)
    if shutil.which("xclock"):
        processes.start("xclock", ["xclock", "-geometry", "120x120+500+340", "-update", "1"],
                        display=display)
    return port, display


def record(server, encoding, path, seconds, kestrel=None):
    """KESTREL's recording of the server's stream over seconds of activity,
    and the picture it showed at the end (path + ".png")."""
    processes = Processes(grace=2.0)
    try:
        port, display = start_server(processes, server)
        viewer = Kestrel(port, args=["--record=" + path, "/COLOR", "/ENCODINGS=" + encoding],
                         processes=processes, binary=kestrel, snapshot=path + ".png")
        if not viewer.line_seen.wait(30):
            raise RuntimeError("KESTREL did not reach the wait on %s" % server)
        time.sleep(2.0)
        activity(display, seconds)
        time.sleep(1.0)
        viewer.key(b"\x1b\x1b")
        viewer.wait_exit(10)
        viewer.end()
    finally:
        processes.stop_all()


# --- The recording taken apart ------------------------------------------------------

def fbs_data(path):
    """Every byte the server sent, in order, from an FBS 1.x file."""
    with open(path, "rb") as f:
        raw = f.read()
    if not raw.startswith(b"FBS 001."):
        raise ValueError(path + " is no FBS 1.x file")
    data = bytearray()
    at = 12
    while at + 4 <= len(raw):
        n = struct.unpack(">I", raw[at:at + 4])[0]
        if at + 4 + (n + 3) // 4 * 4 + 4 > len(raw):
            break  # a block cut short: the file plays up to the one before
        data += raw[at + 4:at + 4 + n]
        at += 4 + (n + 3) // 4 * 4 + 4
    return bytes(data)


def hextile_length(data, at, width, height, pixel):
    start = at
    for ty in range(0, height, 16):
        for tx in range(0, width, 16):
            w, h = min(16, width - tx), min(16, height - ty)
            kind = data[at]
            at += 1
            if kind & 1:
                at += w * h * pixel
                continue
            at += pixel * (bool(kind & 2) + bool(kind & 4))
            if kind & 8:
                count = data[at]
                at += 1 + count * (2 + (pixel if kind & 16 else 0))
    return at - start


def split(data):
    """The ServerInit, and the whole server messages after it: each as
    (start, end, kind, rectangles), a rectangle as (encoding, where its data
    starts); what the file holds beyond its last whole message is left out."""
    at = 12 + 4  # the version and the security type the recorder wrote
    name = struct.unpack(">I", data[at + 20:at + 24])[0]
    init = data[at:at + 24 + name]
    pixel = init[4] // 8
    at += 24 + name
    messages = []
    try:
        while at < len(data):
            start, kind = at, data[at]
            rects = []
            if kind == 0:
                count = struct.unpack(">H", data[at + 2:at + 4])[0]
                at += 4
                for _ in range(count):
                    x, y, w, h, e = struct.unpack(">HHHHi", data[at:at + 12])
                    at += 12
                    rects.append((e, at))
                    if e == LAST_RECT:
                        break
                    if e == RAW:
                        at += w * h * pixel
                    elif e == COPYRECT:
                        at += 4
                    elif e == RRE:
                        at += 4 + pixel + struct.unpack(">I", data[at:at + 4])[0] * (pixel + 8)
                    elif e == HEXTILE:
                        at += hextile_length(data, at, w, h, pixel)
                    elif e in (ZLIB, ZRLE):
                        at += 4 + struct.unpack(">I", data[at:at + 4])[0]
                    elif e == EXTENDED_DESKTOP_SIZE:
                        at += 4 + 16 * data[at]
                    elif e != DESKTOP_SIZE:
                        raise ValueError("encoding %d in the recording" % e)
            elif kind == 1:
                at += 6 + 6 * struct.unpack(">H", data[at + 4:at + 6])[0]
            elif kind == 2:
                at += 1
            elif kind == 3:
                at += 8 + struct.unpack(">I", data[at + 4:at + 8])[0]
            else:
                raise ValueError("server message %d in the recording" % kind)
            if at > len(data):
                break
            messages.append((start, at, kind, rects))
    except (struct.error, IndexError):
        pass  # the recording ends inside a message
    return init, messages


def passes(data):
    """The ServerInit, the messages as recorded, and the same messages made to
    follow on from themselves: the first rectangle of each compressed stream
    without its zlib header. Also the number of updates in a pass."""
    init, messages = split(data)
    first = bytearray()
    repeat = bytearray()
    started = set()
    for start, end, kind, rects in messages:
        piece = bytearray(data[start:end])
        first += piece
        cut = 0
        for e, at in rects:
            if e in (ZLIB, ZRLE) and e not in started:
                started.add(e)
                o = at - start - cut
                length = struct.unpack(">I", piece[o:o + 4])[0]
                cmf, flg = piece[o + 4], piece[o + 5]
                if length < 2 or cmf & 0x0F != 8 or (cmf * 256 + flg) % 31 or flg & 0x20:
                    raise ValueError("no zlib header where the stream starts")
                piece[o:o + 6] = struct.pack(">I", length - 2)
                cut += 2
        repeat += piece
    updates = sum(1 for m in messages if m[2] == 0)
    return bytes(init), bytes(first), bytes(repeat), updates


# --- Replaying ----------------------------------------------------------------------

class Replay(frame_stream.FrameServer):
    """The frame server replaying one recording."""

    def __init__(self, files, seconds, build=None):
        self.files = files
        super().__init__(seconds, build)

    def argv(self, seconds, build):
        return [frame_stream.bench_binary("frame_server", build), "--replay", *self.files,
                "%.3f" % seconds]


def start_viewer(name, port, display_env):
    if name == "kestrel headless":
        return procs.Kestrel(port, args=["/COLOR", "/ENCODINGS"])
    if name == "kestrel window":
        return procs.Kestrel(port, args=["/COLOR", "/ENCODINGS"],
                             env=dict(display_env, KESTREL_VIDEO="window"))
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return procs.start([frame_stream.TIGER, "-AutoSelect=0", "-PreferredEncoding=ZRLE",
                        "-FullColor=0", "-LowColorLevel=2", "-ReconnectOnError=0",
                        "-AlertOnFatalError=0", "-RemoteResize=0", "127.0.0.1::%d" % port],
                       env=display_env, **quiet)


def cpu_per_update(name, files, updates, display_env, warm=0.7, window=2.0, build=None):
    """CPU milliseconds the viewer spends per update over `window` seconds
    of the replay after `warm` seconds of it."""
    server = Replay(files, warm + window + 0.5, build)
    viewer = start_viewer(name, server.port, display_env)
    try:
        if not server.streaming.wait(30):
            raise RuntimeError(name + " never asked for the screen")
        time.sleep(max(0.0, server.started + warm - time.monotonic()))
        c0, t0 = cpu_seconds(viewer.pid), time.monotonic()
        time.sleep(window)
        c1, t1 = cpu_seconds(viewer.pid), time.monotonic()
        r = server.result(30)
    finally:
        if isinstance(viewer, procs.Kestrel):
            viewer.wait_exit(5)
            viewer.end()
        else:
            procs.end(viewer)
    served = sum(1 for s in r["sent_at"] if t0 <= s <= t1)
    if served == 0:
        raise RuntimeError(name + " read no whole pass in the window")
    return {"passes": served, "updates": served * updates,
            "cpu_ms_per_update": (c1 - c0) / (served * updates) * 1000,
            "bits_per_pixel": r["bits_per_pixel"]}


def replays_right(path, files, build=None):
    """Whether KESTREL, served the recording's passes over and over, ends
    with the picture it showed when it recorded them: each pass starts with
    the whole screen, so every pass leaves the same picture."""
    shot = path + ".replayed.png"
    server = Replay(files, 1.0, build)
    viewer = procs.Kestrel(server.port, args=["/COLOR", "/ENCODINGS"], snapshot=shot)
    try:
        r = server.result(60)
        viewer.wait_exit(30)
    finally:
        viewer.end()
    if r["frames"] < 2 or r["broken"]:
        return False
    return read_png(shot) == read_png(path + ".png")


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def measure(rounds=3, seconds=12.0, build=None, kestrel=None):
    xservers.require_programs(["Xvfb", "x11vnc", "Xtigervnc", "xdotool", "xsetroot", "xwud",
                               frame_stream.TIGER])
    tmp = scratch.folder("kestrel-bench-streams-")
    streams = {}
    for server in SERVERS:
        for encoding in ENCODINGS:
            path = os.path.join(tmp, "%s-%s.fbs" % (server, encoding))
            record(server, encoding, path, seconds, kestrel)
            init, first, repeat, updates = passes(fbs_data(path))
            files = []
            for part, data in (("init", init), ("first", first), ("repeat", repeat)):
                files.append(path + "." + part)
                with open(files[-1], "wb") as f:
                    f.write(data)
            if not replays_right(path, files, build):
                raise RuntimeError("KESTREL's picture after the replay of %s is not the one "
                                   "it recorded" % path)
            streams["%s %s" % (server, encoding)] = {"files": files, "updates": updates,
                                                     "bytes": len(repeat)}
    out = {"rounds": rounds, "recorded_seconds": seconds, "streams": {}}
    with frame_stream.Xvfb() as xvfb:
        for stream, s in streams.items():
            runs = {n: [] for n in VIEWERS}
            for _ in range(rounds):
                for n in VIEWERS:
                    runs[n].append(cpu_per_update(n, s["files"], s["updates"], xvfb.env(),
                                                  build=build))
                    time.sleep(0.2)
            tiger = [r["cpu_ms_per_update"] for r in runs["tigervnc"]]
            o = {"updates_per_pass": s["updates"], "bytes_per_pass": s["bytes"], "runs": runs,
                 "cpu_ms_per_update": {n: spread([r["cpu_ms_per_update"] for r in runs[n]])
                                       for n in VIEWERS},
                 "over_tigervnc": {}}
            for n in ("kestrel headless", "kestrel window"):
                o["over_tigervnc"][n] = spread(
                    [r["cpu_ms_per_update"] / t for r, t in zip(runs[n], tiger)])
            out["streams"][stream] = o
    shutil.rmtree(tmp, True)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=12.0, help="activity recorded")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "release"))
    args = parser.parse_args()
    try:
        print(json.dumps(measure(args.rounds, args.seconds, os.path.abspath(args.build),
                                 os.environ.get("KESTREL_BIN")), indent=1))
    finally:
        procs.stop_all()


if __name__ == "__main__":
    main()
