"""End to end, "/LISTEN": the viewer listens on 127.0.0.1 (KESTREL_LISTEN_ADDRESS)
and x11vnc over Xvfb, started with -connect, calls it; the session then runs
as any other and ends with the viewer's snapshot of the served desktop.
Esc Esc (Alt+Esc) ends a wait that no server answers."""
import os
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import scratch, xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import free_low_port
from kestrel_testkit.viewer import environment, kestrel_binary

PROGRAMS = ["Xvfb", "x11vnc", "xsetroot", "ss"]
WAITING = b"Waiting for a server to connect to port %d (Alt+Esc ends the wait)."


class Listening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        xvfb, cls.display = xservers.start_with_displayfd(
            cls.processes, "Xvfb",
            ["Xvfb", "-screen", "0", "640x480x24", "-nolisten", "tcp"])
        xservers.check_no_tcp(xvfb, "Xvfb")
        subprocess.run(["xsetroot", "-display", cls.display, "-solid", "#00a000"], check=True,
                       timeout=10)

    def viewer(self, args, snapshot=None):
        env = environment(snapshot, {"KESTREL_LISTEN_ADDRESS": "127.0.0.1"})
        proc = subprocess.Popen([kestrel_binary(), *args], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def read_until(self, proc, marker, seconds=10):
        out = b""
        deadline = time.monotonic() + seconds
        while marker not in out and time.monotonic() < deadline:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
        return out

    def test_x11vnc_connect_reaches_the_listening_viewer(self):
        port = free_low_port()
        tmp = scratch.folder("kestrel-listen-")
        self.addCleanup(shutil.rmtree, tmp, True)
        snapshot = os.path.join(tmp, "screen.png")
        proc = self.viewer(["/EOF", "/COLOR", "--listen=%d" % port], snapshot)
        out = self.read_until(proc, WAITING % port)
        self.assertIn(WAITING % port, out)
        self.assertNotIn(b"VNC host:", out)
        xservers.wait_until("the viewer to listen", lambda: xservers.tcp_listeners(proc.pid))
        self.assertEqual(xservers.tcp_listeners(proc.pid), ["127.0.0.1:%d" % port])
        vnc = self.processes.start("x11vnc", [
            "x11vnc", "-display", self.display, "-connect", "127.0.0.1:%d" % port, "-localhost",
            "-noipv6", "-rfbport", "0", "-nopw", "-once", "-norc", "-noscr", "-nowf",
            "-desktop", "calling"])
        self.addCleanup(self.processes.stop, vnc)
        # Standard input ends (/EOF): the 15-second wait ends at once, and the
        # viewer ends once the served desktop's picture is in.
        rest, err = proc.communicate(input=b"", timeout=30)
        lines = (out + rest).decode("utf-8", "replace").splitlines()
        self.assertEqual(proc.returncode, 0, err)
        self.assertIn("Host title: calling", lines)
        width, height, pixels = read_png(snapshot)
        self.assertEqual((width, height), (640, 480))
        self.assertEqual(pixels[240][320], (0, 170, 0), "the served desktop's green")

    def test_esc_esc_ends_a_wait_nobody_answers(self):
        port = free_low_port()
        proc = self.viewer(["--listen=%d" % port])
        self.assertIn(WAITING % port, self.read_until(proc, WAITING % port))
        started = time.monotonic()
        proc.stdin.write(b"\x1b\x1b")
        proc.stdin.flush()
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 0, err)
        self.assertLess(time.monotonic() - started, 2)
        self.assertNotIn(b"Server disconnected!", out)

    def test_a_port_in_use_is_one_line_and_exit_status_1(self):
        port = free_low_port()
        first = self.viewer(["--listen=%d" % port])
        self.read_until(first, WAITING % port)
        # The line comes just before the passive open: the port is taken once ss shows it.
        xservers.wait_until("the first viewer to listen", lambda: xservers.tcp_listeners(first.pid))
        second = self.viewer(["--listen=%d" % port])
        out, err = second.communicate(timeout=10)
        self.assertEqual(second.returncode, 1, err)
        self.assertEqual(out.decode().splitlines()[-1], "Could not listen on port %d." % port)
        first.kill()


if __name__ == "__main__":
    unittest.main()
