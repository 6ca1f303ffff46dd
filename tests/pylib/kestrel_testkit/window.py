"""The kestrel executable in a real window on an X display, as a person runs
it there: the server named on the command line, the keyboard a pipe (the
terminal's keys), the window found and driven with xdotool."""
import os
import shutil
import subprocess
import time

from kestrel_testkit import scratch, xservers
from kestrel_testkit.viewer import kestrel_binary, read_streams

# In the sanitizer build: SDL's X and GL libraries (Mesa's software driver
# among them) leave allocations behind when SDL unloads them at the end, in
# libraries that are gone, which no suppression can name. Headless runs keep
# the leak check.
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))


class WindowedViewer:
    """kestrel in a window on `display` viewing 127.0.0.1::`port`, started
    for `test` (which ends it, should the test not) and past its 15-second
    wait once its window is up. With `snapshot` it writes the screen to
    `self.snapshot` at its end."""

    def __init__(self, test, display, port, args, snapshot=False):
        self.display = display
        self.snapshot = None
        env = dict(os.environ, KESTREL_VIDEO="window", DISPLAY=display, ASAN_OPTIONS=NO_LEAK_CHECK)
        env.pop("KESTREL", None)
        env.pop("KESTREL_SNAPSHOT", None)
        env.pop("WAYLAND_DISPLAY", None)
        if snapshot:
            folder = scratch.folder("kestrel-window-")
            test.addCleanup(shutil.rmtree, folder, True)
            self.snapshot = env["KESTREL_SNAPSHOT"] = os.path.join(folder, "screen.png")
        self.proc = subprocess.Popen([kestrel_binary(), *args, "127.0.0.1::%d" % port],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        test.addCleanup(self.kill)
        self.out = b""
        self.err = b""
        self.read_until(b"Press a key to continue", 15)
        if b"Press a key to continue" not in self.out:
            raise AssertionError("no wait line: %r %r" % (self.out, self.err))
        self.type(b" ")
        try:
            self.window = xservers.wait_until("the viewer's window", self.find_window,
                                              timeout=15, step=0.1)
        except xservers.ServerError as e:
            raise AssertionError("%s; the viewer wrote %r %r" % (e, self.out, self.err)) from None

    def find_window(self):
        self.read_until(None, 0.05)
        if self.proc.poll() is not None:
            raise AssertionError("the viewer ended: %r %r" % (self.out, self.err))
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KESTREL"],
                               env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                               text=True, timeout=10)
        return int(found.stdout.split()[0]) if found.stdout.split() else None

    def xdotool(self, *argv):
        return subprocess.run(["xdotool", *argv], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, check=True, timeout=20).stdout

    def geometry(self):
        """(x, y, width, height) of the window on its display."""
        out = self.xdotool("getwindowgeometry", "--shell", str(self.window))
        v = dict(line.split("=") for line in out.split())
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def type(self, data):
        """Bytes on the viewer's keyboard (its standard input)."""
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def read_until(self, marker, seconds):
        def enough():
            return marker is not None and marker in self.out

        for s, chunk, _ in read_streams(self.proc, time.monotonic() + seconds, enough):
            if s is self.proc.stdout:
                self.out += chunk
            else:
                self.err += chunk

    def end(self):
        """Esc Esc, as at a terminal; the exit code."""
        self.type(b"\x1b\x1b")
        self.proc.stdin.close()
        self.read_until(None, 10)
        try:
            return self.proc.wait(10)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()
