"""Update requests on a real server: how many a viewer sends per update it
receives, and per second, during activity and while nothing changes, and
the CPU x11vnc spends serving them.

One x11vnc over Xvfb (640 x 480, the size of KESTREL's screen) serves each
viewer in turn through a recording proxy, which counts the requests and the
updates: KESTREL with /COLOR (a request on every pass of its loop, as it was
designed), KESTREL with /COLOR /ENCODINGS (one request outstanding, the next
once an update has ended) and TigerVNC's vncviewer at 8 bits per pixel
preferring ZRLE, in a window on a second Xvfb. Each viewer has a quiet window
first (nothing moves), then a window of the same scripted activity as the
byte count's (bench/e2e/encoding_bytes.py): pictures moved step by step, the
root colour changed now and then. Everything listens on 127.0.0.1 only and
every process is ended by its id.

    python3 bench/e2e/update_requests.py [--quiet 8] [--busy 12]"""
import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "tests", "pylib")]

from encoding_bytes import SIZE, activity, show_windows  # noqa: E402
from kestrel_testkit import xservers  # noqa: E402
from kestrel_testkit.processes import Processes, cpu_seconds  # noqa: E402
from kestrel_testkit.proxy import RecordingProxy  # noqa: E402
from kestrel_testkit.rfb import free_low_port  # noqa: E402
from kestrel_testkit.viewer import Kestrel  # noqa: E402

VIEWERS = ("kestrel", "kestrel /ENCODINGS", "tigervnc")


def start_desktop(processes):
    """x11vnc over Xvfb with the byte count's windows, and no clock: the quiet
    window is quiet."""
    display = xservers.start_xvfb(processes, SIZE)
    show_windows(processes, display)
    port = free_low_port()
    vnc = processes.start("x11vnc", ["x11vnc", "-display", display, "-localhost", "-noipv6",
                                     "-rfbport", str(port), "-nopw", "-forever", "-shared",
                                     "-nocursor", "-norc", "-noscr", "-nowf"])
    xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
    return display, port, vnc


def start_viewer(name, processes, port, viewer_display, kestrel):
    if name == "tigervnc":
        return processes.start("vncviewer", [
            "vncviewer", "-AutoSelect=0", "-PreferredEncoding=ZRLE", "-FullColor=0",
            "-LowColorLevel=2", "-Shared=1", "-SecurityTypes=None",
            "127.0.0.1::%d" % port], display=viewer_display)
    args = ["/COLOR"] + (["/ENCODINGS"] if name.endswith("/ENCODINGS") else [])
    return Kestrel(port, args=args, processes=processes, binary=kestrel)


def counts(session):
    return {"requests": session.requests, "incremental": session.incremental_requests,
            "updates": len(session.updates)}


def window(session, vnc_pid, seconds, action=None):
    """What the session counted over a window of seconds (running action, if
    given, for that long), and x11vnc's CPU share over it."""
    before, c0, t0 = counts(session), cpu_seconds(vnc_pid), time.monotonic()
    if action:
        action(seconds)
    else:
        time.sleep(seconds)
    after, c1, t1 = counts(session), cpu_seconds(vnc_pid), time.monotonic()
    out = {k: after[k] - before[k] for k in after}
    out["seconds"] = round(t1 - t0, 3)
    out["requests_per_s"] = out["requests"] / (t1 - t0)
    out["updates_per_s"] = out["updates"] / (t1 - t0)
    out["requests_per_update"] = out["requests"] / out["updates"] if out["updates"] else None
    out["server_cpu_share"] = (c1 - c0) / (t1 - t0)
    return out


def measure(quiet=8.0, busy=12.0, kestrel=None):
    xservers.require_programs(["Xvfb", "x11vnc", "xdotool", "xsetroot", "vncviewer"])
    processes = Processes(grace=2.0)
    try:
        display, port, vnc = start_desktop(processes)
        viewer_x, viewer_display = xservers.start_with_displayfd(
            processes, "Xvfb-viewer", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
        xservers.check_no_tcp(viewer_x, "Xvfb-viewer")
        result = {"quiet_seconds": quiet, "busy_seconds": busy}
        for name in VIEWERS:
            proxy = RecordingProxy(port)
            viewer = start_viewer(name, processes, proxy.port, viewer_display, kestrel)
            try:
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and not (
                        proxy.sessions and proxy.sessions[-1].first_whole_picture):
                    time.sleep(0.1)
                if not proxy.sessions:
                    raise RuntimeError(name + " never connected")
                session = proxy.sessions[-1]
                time.sleep(2.0)  # the first picture's tail and the viewer settle
                r = {"quiet": window(session, vnc.pid, quiet),
                     "busy": window(session, vnc.pid, busy, lambda s: activity(display, s))}
                r["encodings"] = sorted(session.encodings_seen())
                r["parse_error"] = str(session.error) if session.error else None
                result[name] = r
            finally:
                if isinstance(viewer, Kestrel):
                    viewer.key(b"\x1b\x1b")
                    viewer.wait_exit(10)
                    processes.stop(viewer.proc)
                else:
                    processes.stop(viewer)
                proxy.stop()
        return result
    finally:
        processes.stop_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quiet", type=float, default=8.0)
    parser.add_argument("--busy", type=float, default=12.0)
    parser.add_argument("--kestrel", default=os.environ.get("KESTREL_BIN"))
    args = parser.parse_args()
    print(json.dumps(measure(args.quiet, args.busy, args.kestrel), indent=2))


if __name__ == "__main__":
    main()
