"""CPU and memory of viewers watching the same live desktop side by side.

Two desktops, each an Xvfb of 640 x 480 (KESTREL's screen, so every viewer
asks for the same area) served by x11vnc on 127.0.0.1:

  busy   an xterm looping `ls -lR /usr`, xeyes and a ticking xclock;
  clock  a ticking xclock alone.

Every viewer of a desktop runs at the same time, the windowed ones on a
second Xvfb of their own, so that all of them see the same activity: on the
busy desktop KESTREL /COLOR in a window and headless beside
`xtightvncviewer -encodings raw -bgr233` and TigerVNC's vncviewer (ZRLE, 8
bits per pixel); on the clock desktop KESTREL /COLOR /ENCODINGS in a window
and headless beside that vncviewer. Over several windows of time each
viewer's CPU time (all its threads) is taken, and each ratio is formed
within one window; at the end each viewer's peak resident memory.
With --count every viewer reaches the server through a recording proxy of
its own, and each window also counts what each viewer received and sent
(updates, rectangles, bytes, update requests a second) and how often it
woke (voluntary context switches a second, a wake-up costing tens of
microseconds on a virtual machine), and gives its CPU per update: where a
viewer's CPU goes beside the others'. Everything listens on 127.0.0.1 only
and every process is ended by its id.

    python3 bench/e2e/busy_desktop.py [--desktop busy|clock] [--seconds 5] [--rounds 5] [--count]"""
import argparse
import json
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "tests", "pylib")]

from kestrel_testkit import xservers  # noqa: E402
from kestrel_testkit.processes import Processes, cpu_seconds, status_kib  # noqa: E402
from kestrel_testkit.proxy import RecordingProxy  # noqa: E402
from kestrel_testkit.rfb import free_low_port  # noqa: E402
from kestrel_testkit.viewer import Kestrel  # noqa: E402

SIZE = (640, 480)
TIGER = "xtigervncviewer"
TIGER_8BPP_ZRLE = ["-AutoSelect=0", "-PreferredEncoding=ZRLE", "-FullColor=0", "-LowColorLevel=2",
                   "-Shared=1", "-SecurityTypes=None", "-ReconnectOnError=0",
                   "-AlertOnFatalError=0", "-RemoteResize=0"]


def start_desktop(processes, kind):
    """The desktop's Xvfb with its clients, and x11vnc serving it: its port."""
    xvfb, display = xservers.start_with_displayfd(
        processes, "Xvfb-" + kind, ["Xvfb", "-screen", "0", "%dx%dx24" % SIZE, "-nolisten", "tcp"])
    xservers.check_no_tcp(xvfb, "Xvfb")
    if kind == "busy":
        processes.start("xterm", ["xterm", "-geometry", "80x24+0+0", "-e", "sh", "-c",
                                  "while :; do ls -lR /usr; done"], display=display)
        processes.start("xeyes", ["xeyes", "-geometry", "140x100+490+10"], display=display)
    processes.start("xclock", ["xclock", "-geometry", "120x120+500+340", "-update", "1"],
                    display=display)
    port = free_low_port()
    vnc = processes.start("x11vnc-" + kind, [
        "x11vnc", "-display", display, "-localhost", "-noipv6", "-rfbport", str(port), "-nopw",
        "-forever", "-shared", "-nocursor", "-norc", "-noscr", "-nowf", "-quiet"])
    xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
    return port


def viewers_of(kind):
    """(name, how) of each viewer of the desktop: how is ("kestrel", switches,
    windowed) or ("argv", argv)."""
    k = ["/COLOR"] if kind == "busy" else ["/COLOR", "/ENCODINGS"]
    out = [("kestrel window", ("kestrel", k, True)), ("kestrel headless", ("kestrel", k, False))]
    if kind == "busy" and shutil.which("xtightvncviewer"):
        out.append(("xtightvncviewer", ("argv", ["xtightvncviewer", "-encodings", "raw",
                                                 "-bgr233"])))
    if shutil.which(TIGER):
        out.append(("tigervnc", ("argv", [TIGER] + TIGER_8BPP_ZRLE)))
    return out


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def wake_ups(pid):
    """Voluntary context switches of a process, all its threads, so far."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                total += next(int(line.split()[1]) for line in f
                              if line.startswith("voluntary_ctxt_switches:"))
        except (FileNotFoundError, StopIteration):
            pass  # a thread that has just ended
    return total


def counts(pid, proxy):
    """What a viewer has received and sent through its proxy, and its wake-ups."""
    session = proxy.sessions[-1] if proxy.sessions else None
    out = {"wake_ups": wake_ups(pid)}
    if session is not None:
        out.update(updates=len(session.updates), rectangles=sum(u[1] for u in session.updates),
                   bytes=session.server_bytes, requests=session.requests)
    return out


def measure(kind="busy", seconds=5.0, rounds=5, warm=4.0, kestrel=None, count=False):
    xservers.require_programs(["Xvfb", "x11vnc", "xclock"] +
                              (["xterm", "xeyes"] if kind == "busy" else []))
    processes = Processes(grace=2.0)
    proxies = {}  # viewer: its recording proxy, with count
    try:
        port = start_desktop(processes, kind)
        _, window_display = xservers.start_with_displayfd(
            processes, "Xvfb-viewers", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
        pids, kestrels = {}, []
        for name, how in viewers_of(kind):
            viewer_port = port
            if count:
                proxies[name] = RecordingProxy(port)
                viewer_port = proxies[name].port
            if how[0] == "kestrel":
                env = dict(KESTREL_VIDEO="window", DISPLAY=window_display) if how[2] else None
                v = Kestrel(viewer_port, args=how[1], env=env, processes=processes,
                            binary=kestrel)
                kestrels.append(v)
                pids[name] = v.pid
            else:
                pids[name] = processes.start(name, how[1] + ["127.0.0.1::%d" % viewer_port],
                                             display=window_display).pid
        for v in kestrels:
            if not v.line_seen.wait(30):
                raise RuntimeError("kestrel never reached its wait:\n" +
                                   v.output.decode("utf-8", "replace")[-2000:])
        time.sleep(warm)
        shares = {n: [] for n in pids}
        rates = {n: {} for n in pids}  # figure: its value in each window
        for _ in range(rounds):
            before = {n: cpu_seconds(p) for n, p in pids.items()}
            counted = {n: counts(p, proxies[n]) for n, p in pids.items()} if count else {}
            t0 = time.monotonic()
            time.sleep(seconds)
            after = {n: cpu_seconds(p) for n, p in pids.items()}
            t1 = time.monotonic()
            for n in pids:
                shares[n].append((after[n] - before[n]) / (t1 - t0))
                if count:
                    now = counts(pids[n], proxies[n])
                    for figure in now:
                        rates[n].setdefault(figure + "_per_s", []).append(
                            (now[figure] - counted[n].get(figure, 0)) / (t1 - t0))
                    updates = rates[n].get("updates_per_s", [0])[-1]
                    rates[n].setdefault("cpu_us_per_update", []).append(
                        shares[n][-1] / updates * 1e6 if updates else float("inf"))
        rss = {n: status_kib(p, "VmHWM") for n, p in pids.items()}
        for v in kestrels:
            v.key(b"\x1b\x1b")
        for v in kestrels:
            v.wait_exit(10)
        out = {"desktop": kind, "seconds": seconds, "rounds": rounds,
               "cpu_share": {n: spread(s) for n, s in shares.items()},
               "cpu_share_each": shares, "peak_rss_kib": rss, "ratios": {}}
        if count:
            out["counted"] = {n: {figure: spread(v) for figure, v in r.items()}
                              for n, r in rates.items()}
        peers = [n for n in pids if not n.startswith("kestrel")]
        for k in ("kestrel window", "kestrel headless"):
            for peer in peers:
                out["ratios"]["%s / %s" % (k, peer)] = spread(
                    [a / b if b > 0 else float("inf") for a, b in zip(shares[k], shares[peer])])
        return out
    finally:
        for proxy in proxies.values():
            proxy.stop()
        processes.stop_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--desktop", default="busy", choices=("busy", "clock"))
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrel", default=os.environ.get("KESTREL_BIN"))
    parser.add_argument("--count", action="store_true",
                        help="through recording proxies, with what each viewer received")
    args = parser.parse_args()
    print(json.dumps(measure(args.desktop, args.seconds, args.rounds, kestrel=args.kestrel,
                             count=args.count), indent=1))


if __name__ == "__main__":
    main()
