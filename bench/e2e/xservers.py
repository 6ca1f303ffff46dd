"""The X servers the measurements start, all on this machine only: Xtightvnc
with a 640 x 480 desktop showing a photograph-like picture, listening for RFB
on 127.0.0.1 alone and for X on no TCP port, and an Xvfb (no TCP either) for
the window of xtightvncviewer."""
import os
import subprocess
import tempfile
import time

import procs
import rfb


def free_display():
    for n in range(64, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free X display number")


def listening(port):
    """The local addresses listening on a TCP port, from `ss -ltn`."""
    out = subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True,
                         text=True, check=True).stdout
    return [line.split()[3] for line in out.splitlines() if line.strip()]


def wait_for_socket(path, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return
        time.sleep(0.05)
    raise RuntimeError("no X server came up at " + path)


class Xtightvnc:
    def __init__(self, width=640, height=480, picture=None):
        self.display = free_display()
        self.port = rfb.free_low_port()
        self.tmp = tempfile.mkdtemp(prefix="kestrel-bench-x-")
        self.log = open(os.path.join(self.tmp, "Xtightvnc.log"), "wb")
        self.proc = procs.start(
            ["Xtightvnc", ":%d" % self.display, "-geometry", "%dx%d" % (width, height),
             "-depth", "24", "-localhost", "-nolisten", "tcp", "-rfbport", str(self.port),
             "-desktop", "kestrel-bench"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_for_socket("/tmp/.X11-unix/X%d" % self.display)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("Xtightvnc did not start listening")
            time.sleep(0.05)
        where = listening(self.port) + listening(6000 + self.display)
        if where != ["127.0.0.1:%d" % self.port]:
            raise RuntimeError("Xtightvnc listens on %r, not on 127.0.0.1 only" % where)
        self.listening = where
        if picture:
            self.show_picture(picture)

    def env(self):
        return dict(os.environ, DISPLAY=":%d" % self.display)

    def show_picture(self, path):
        # ImageMagick paints the root window and leaves; its exit code is 1
        # even when it did, so the picture is checked instead.
        subprocess.run(["display", "-window", "root", path], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        colours = subprocess.run(
            "xwd -root -silent | convert xwd:- -format %k info:", shell=True, env=self.env(),
            capture_output=True, text=True, timeout=30).stdout.strip()
        self.colours = int(colours or 0)
        if self.colours < 1000:
            raise RuntimeError("the picture did not reach the desktop (%s colours)" % colours)

    def stop(self):
        procs.end(self.proc)
        self.log.close()


class Xvfb:
    def __init__(self):
        self.display = free_display()
        self.proc = procs.start(["Xvfb", ":%d" % self.display, "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        wait_for_socket("/tmp/.X11-unix/X%d" % self.display)

    def env(self):
        return dict(os.environ, DISPLAY=":%d" % self.display)

    def stop(self):
        procs.end(self.proc)


def make_photo(path, width=640, height=480):
    """A photograph-like picture: a seeded plasma fractal, softened."""
    subprocess.run(["convert", "-seed", "7", "-size", "%dx%d" % (width, height),
                    "plasma:fractal", "-blur", "0x2", path], check=True, timeout=60)
    return path
