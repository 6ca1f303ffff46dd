"""Real X and VNC servers for the end-to-end tests and measurements, on
127.0.0.1 only.

Each server is started on a free display number and a free port below 32768
(the viewer's port prompt takes a signed 16-bit number), checked after its
start to listen on 127.0.0.1 and nowhere else, and stopped by its process id
when the test class ends, whatever happened (processes.Processes). The
desktop is painted with X clients (xsetroot for the root colour, xwud for
windows of generated pictures), read back with xwd, and typed keys are
watched with xev."""
import os
import random
import select
import shutil
import subprocess
import time
import unittest

from kestrel_testkit.rfb import env_base, free_low_port
from kestrel_testkit.xwdfile import parse_xwd, xwd_bytes


def require_programs(programs):
    """Skips the test when a program it needs is not installed; in CI, where
    scripts/test has installed every package, fails it instead."""
    missing = [p for p in programs if shutil.which(p) is None]
    if not missing:
        return
    message = "not installed: %s (scripts/packages.sh lists the packages)" % " ".join(missing)
    if os.environ.get("CI") == "true":
        raise AssertionError(message)
    raise unittest.SkipTest(message)


class ServerError(AssertionError):
    """A server did not start, or listens where it must not."""


def display_numbers():
    """The X display numbers the tests choose theirs from: 20 to 399, or the
    100 from KESTREL_TEST_DISPLAY_BASE on."""
    base = env_base("KESTREL_TEST_DISPLAY_BASE", 1, 65000)
    return range(20, 400) if base is None else range(base, base + 100)


def free_display():
    """A display number with neither a lock file nor a socket (see display_numbers)."""
    rng = random.Random()
    numbers = display_numbers()
    for _ in range(200):
        n = rng.choice(numbers)
        if not (os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n)):
            return n
    raise ServerError("no free X display number")


def tcp_listeners(pid):
    """The local addresses of the TCP sockets process `pid` listens on, as ss
    writes them: 127.0.0.1:5901, [::1]:5901, 0.0.0.0:6001, *:5900."""
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
    tag = "pid=%d," % pid
    return sorted(line.split()[3] for line in out.splitlines() if tag in line)


def wait_until(what, predicate, timeout=15, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise ServerError("timed out waiting for " + what)
        time.sleep(step)


def check_listens_on_loopback_only(proc, port, name):
    """Waits until `proc` listens on `port`, then fails unless 127.0.0.1:port
    is the one and only TCP socket it listens on."""
    def listening():
        if proc.poll() is not None:
            raise ServerError("%s ended with exit code %s before it listened"
                              % (name, proc.returncode))
        return tcp_listeners(proc.pid)
    addresses = wait_until("%s to listen on port %d" % (name, port), listening)
    if addresses != ["127.0.0.1:%d" % port]:
        raise ServerError("%s listens on %s, not only on 127.0.0.1:%d" % (name, addresses, port))


def check_no_tcp(proc, name):
    addresses = tcp_listeners(proc.pid)
    if addresses:
        raise ServerError("%s listens on TCP: %s" % (name, addresses))


def start_with_displayfd(processes, name, argv_before, argv_after=(), attempts=5):
    """An X server on a free display that writes its number to a pipe once it
    takes clients, and never resets: the lowest free one, which it finds
    itself, or with KESTREL_TEST_DISPLAY_BASE set one of display_numbers()
    (another is tried should that be taken meanwhile)."""
    if env_base("KESTREL_TEST_DISPLAY_BASE", 1, 65000) is None:
        return _start_reporting_display(processes, name, argv_before, argv_after)
    for attempt in range(attempts):
        try:
            return _start_reporting_display(
                processes, name, [argv_before[0], ":%d" % free_display(), *argv_before[1:]],
                argv_after)
        except ServerError:
            if attempt == attempts - 1:
                raise


def _start_reporting_display(processes, name, argv_before, argv_after):
    read_end, write_end = os.pipe()
    # -noreset: a bare X server resets when its last client goes, and drops
    # every connection still in its setup then; a test's short-lived client
    # (an xdotool looking for the viewer's window, an xsetroot) ending just
    # as the viewer's toolkit connects would leave the viewer without a
    # display. A desktop session, which always has clients, never resets.
    try:
        proc = processes.start(name, [*argv_before, "-displayfd", str(write_end), "-noreset",
                                      *argv_after], pass_fds=(write_end,))
    finally:
        os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([pipe], [], [], left)[0]:
                break
            chunk = pipe.read(16)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        processes.stop(proc)
        raise ServerError("%s gave no display number; its log:\n%s" % (name, processes.log(name)))
    return proc, ":" + number.strip().decode()


def start_xvfb(processes, size, name="Xvfb"):
    """An Xvfb of `size` (width, height) at 24 bits a pixel on a free
    display, on no TCP port; its display once it takes clients."""
    proc, display = start_with_displayfd(
        processes, name, ["Xvfb", "-screen", "0", "%dx%dx24" % size, "-nolisten", "tcp"])
    check_no_tcp(proc, name)
    return display


def start_x11vnc(processes, display, *options, env=None):
    """x11vnc serving `display` on a free port of 127.0.0.1 alone, without a
    password, to any number of viewers at once and in turn, reading no rc
    file, with `options` beside; its port once it listens there alone."""
    port = free_low_port()
    vnc = processes.start("x11vnc", ["x11vnc", "-display", display, "-localhost", "-noipv6",
                                     "-rfbport", str(port), "-nopw", "-forever", "-shared",
                                     "-norc", *options], env=env)
    check_listens_on_loopback_only(vnc, port, "x11vnc")
    return port


def start_xtightvnc(processes, size, desktop_name=None, options=(), attempts=5):
    """Xtightvnc on a free display with a `size` (width, height) desktop of
    24 bits, RFB on a free port of 127.0.0.1 and X on no TCP port, offering
    no authentication unless `options` give -rfbauth. Returns (process,
    display, port) once it listens there alone and takes X clients. A display
    or port taken between the choice and the start makes it end at once; it
    is tried again."""
    for attempt in range(attempts):
        number = free_display()
        port = free_low_port()
        proc = processes.start("Xtightvnc", ["Xtightvnc", ":%d" % number,
                                             "-geometry", "%dx%d" % size, "-depth", "24",
                                             "-localhost", "-nolisten", "tcp",
                                             "-rfbport", str(port), *options,
                                             *(["-desktop", desktop_name] if desktop_name
                                               else [])])
        try:
            check_listens_on_loopback_only(proc, port, "Xtightvnc")
            break
        except ServerError:
            if proc.poll() is None or attempt == attempts - 1:
                raise  # running but listening elsewhere, or no luck at all
    display = ":%d" % number
    wait_until("Xtightvnc to take X clients", lambda: succeeds(
        ["xsetroot", "-display", display, "-name", "kestrel"]))
    return proc, display, port


def succeeds(argv):
    return subprocess.run(argv, capture_output=True, timeout=10).returncode == 0


def pointer(display):
    """Where the pointer of an X display is: (x, y) on its root window."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                         check=True, timeout=10).stdout
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"])


def xwd_root(display):
    """The X server's own framebuffer: (width, height, rows of (r, g, b))."""
    out = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                         capture_output=True, check=True, timeout=20).stdout
    return parse_xwd(out)


class Desktop:
    """Known content on an X display: a root colour and windows of pictures."""

    def __init__(self, processes, display):
        self.processes = processes
        self.display = display
        self.windows = []  # (x, y, rows)

    def root_colour(self, rgb):
        subprocess.run(["xsetroot", "-display", self.display, "-solid", "#%02x%02x%02x" % rgb],
                       check=True, timeout=10)

    def window(self, x, y, rows):
        path = os.path.join(self.processes.dir, "window%d.xwd" % len(self.windows))
        with open(path, "wb") as f:
            f.write(xwd_bytes(rows))
        self.processes.start("xwud%d" % len(self.windows),
                             ["xwud", "-in", path, "-geometry", "+%d+%d" % (x, y),
                              "-noclick"], display=self.display)
        self.windows.append((x, y, rows))

    def solid(self, x, y, width, height, rgb):
        self.window(x, y, [[rgb] * width for _ in range(height)])

    def wait_until_shown(self):
        """Until every window shows its picture, corners and centre, in the
        X server's framebuffer; returns that framebuffer."""
        def shown():
            width, height, fb = xwd_root(self.display)
            for x, y, rows in self.windows:
                h, w = len(rows), len(rows[0])
                for dy, dx in ((0, 0), (h - 1, w - 1), (h // 2, w // 2)):
                    if y + dy < height and x + dx < width and fb[y + dy][x + dx] != rows[dy][dx]:
                        return None
            return width, height, fb
        return wait_until("the desktop's windows to be shown", shown)


class KeyWatch:
    """xev on the root window of a display: the keys that reach it. The
    pointer stays where the server put it, on bare root, so the keyboard
    focus (pointer root) sends keys to the root window."""

    def __init__(self, processes, display):
        self.processes = processes
        self.display = display
        self.path = os.path.join(processes.dir, "xev-%d.out" % len(processes.started))
        self.out = open(self.path, "wb")
        self.proc = processes.start("xev", ["stdbuf", "-oL", "xev", "-root", "-event", "keyboard",
                                            "-event", "property"],
                                    display=display, stdout=self.out)
        # Ready once a root property change shows up in its output.
        marker = "kestrel-ready-%d" % os.getpid()

        def ready():
            subprocess.run(["xsetroot", "-display", display, "-name", marker], check=True,
                           timeout=10)
            return "PropertyNotify" in self.text()
        wait_until("xev to watch the root window", ready, timeout=10, step=0.2)

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def keys(self):
        """(event, keysym) in order, such as ("KeyPress", 0x61)."""
        events = []
        kind = None
        for line in self.text().splitlines():
            if line.startswith(("KeyPress event", "KeyRelease event")):
                kind = line.split()[0]
            elif kind and "keysym 0x" in line:
                events.append((kind, int(line.split("keysym ")[1].split(",")[0], 16)))
                kind = None
        return events

    def stop(self):
        self.processes.stop(self.proc)
        self.out.close()
