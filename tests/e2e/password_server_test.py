"""VNC authentication against the servers Debian ships, each on 127.0.0.1
with a password file written by vncpasswd: Xtightvnc -rfbauth, Xtigervnc
-SecurityTypes VncAuth -PasswordFile, and x11vnc -rfbauth over Xvfb.

Each case talks to a server started for it alone, since servers hold
failures against a client: the right password typed at the prompt and the
password file each show the known desktop pixel for pixel (as
real_server_test.py checks it), and a wrong password ends with
"Authentication failed." and exit code 1."""
import os
import shutil
import subprocess
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import free_low_port
from kestrel_testkit.viewer import Run
from kestrel_testkit.xservers import Desktop, xwd_root
from real_server_test import (ANNOUNCED, BGR233, PICTURE_DELAY, SCREEN, TOOLS,
                              paint_known_desktop, raw_colour, server_pixel,
                              true_colour_colours)

PASSWORD = b"kestrel!"
WRONG = b"kestrel?"


class PasswordServer:
    """A class sets `programs`, `bias`, `pixel_format`, `viewer_args` and
    `start_server(painted)`, which starts a fresh server asking for the
    password in `cls.password_file` and returns (process, port, display)."""

    @classmethod
    def setUpClass(cls):
        xservers.require_programs(cls.programs + TOOLS + ["vncpasswd"])
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.password_file = os.path.join(cls.processes.dir, "passwd")
        with open(cls.password_file, "wb") as f:
            subprocess.run(["vncpasswd", "-f"], input=PASSWORD + b"\n", stdout=f, check=True,
                           timeout=10)
        cls.set_up_display()

    @classmethod
    def set_up_display(cls):
        pass

    def fresh_server(self, painted):
        proc, port, display = self.start_server(painted)
        self.addCleanup(self.processes.stop, proc)
        framebuffer = xwd_root(display)[2] if painted else None
        return proc, port, framebuffer

    def run_viewer(self, port, password=None, env=None, args=("/PASSWORD",)):
        run = Run(port, args=[*args, *self.viewer_args], password=password, env=env,
                  keys=b"\x1b\x1b", key_delay=PICTURE_DELAY)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertNotIn(PASSWORD, run.stdout + run.stderr)
        return run

    def check_desktop(self, run, framebuffer):
        self.assertEqual(run.code, 0, run.stderr)
        lines = run.lines()
        self.assertIn("The server asks for a password.", lines)
        self.assertIn("Server accepted the password. Continuing...", lines)
        self.assertNotIn("Server disconnected!", lines)
        if self.pixel_format == ANNOUNCED:
            draw = raw_colour
        else:
            draw = true_colour_colours().__getitem__
        cache = {}
        width, height, shot = read_png(run.snapshot)
        self.assertEqual((width, height), (640, 480))
        wrong = []
        for y in range(480):
            for x in range(640):
                rgb = framebuffer[y][x]
                if rgb not in cache:
                    cache[rgb] = draw(server_pixel(rgb, self.pixel_format, self.bias))
                if shot[y][x] != cache[rgb]:
                    wrong.append((x, y, rgb, shot[y][x], cache[rgb]))
        self.assertEqual(wrong[:8], [], "%d pixels differ (x, y, server rgb, drawn, expected)"
                         % len(wrong))

    def test_the_right_password_shows_the_desktop(self):
        _, port, framebuffer = self.fresh_server(painted=True)
        run = self.run_viewer(port, password=PASSWORD)
        self.assertIn("VNC password: ", run.lines())
        self.check_desktop(run, framebuffer)

    def test_the_password_file_shows_the_desktop_without_a_prompt(self):
        _, port, framebuffer = self.fresh_server(painted=True)
        run = self.run_viewer(port, env={"KESTREL_PASSWD_FILE": self.password_file}, args=())
        self.assertNotIn("VNC password: ", run.stdout.decode())
        self.check_desktop(run, framebuffer)

    def test_a_wrong_password_fails_with_exit_code_one(self):
        proc, port, _ = self.fresh_server(painted=False)
        run = self.run_viewer(port, password=WRONG)
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(run.lines()[-1], "Authentication failed.")
        self.assertIsNone(proc.poll(), "the server goes on")


class X11vncWithPassword(PasswordServer, unittest.TestCase):
    programs = ["Xvfb", "x11vnc"]
    bias = 127
    pixel_format = ANNOUNCED
    viewer_args = ()

    @classmethod
    def set_up_display(cls):
        # One painted X display; each case gets its own x11vnc over it.
        xvfb, cls.display = xservers.start_with_displayfd(
            cls.processes, "Xvfb",
            ["Xvfb", "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"])
        xservers.check_no_tcp(xvfb, "Xvfb")
        paint_known_desktop(Desktop(cls.processes, cls.display))

    def start_server(self, painted):
        port = free_low_port()
        vnc = self.processes.start("x11vnc", [
            "x11vnc", "-display", self.display, "-localhost", "-noipv6", "-rfbport", str(port),
            "-rfbauth", self.password_file, "-forever", "-shared", "-nocursor", "-norc"])
        xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
        return vnc, port, self.display


class XtightvncWithPassword(PasswordServer, unittest.TestCase):
    programs = ["Xtightvnc"]
    bias = 127
    pixel_format = ANNOUNCED
    viewer_args = ()

    def start_server(self, painted):
        vnc, display, port = xservers.start_xtightvnc(
            self.processes, SCREEN,
            options=["-nocursor", "-alwaysshared", "-rfbauth", self.password_file])
        if painted:
            paint_known_desktop(Desktop(self.processes, display))
        return vnc, port, display


class XtigervncWithPassword(PasswordServer, unittest.TestCase):
    programs = ["Xtigervnc"]
    bias = 128
    # Xtigervnc refuses the announced pixel format: the picture is checked
    # in "/COLOR" mode, as real_server_test.py does.
    pixel_format = BGR233
    viewer_args = ("/COLOR",)

    def start_server(self, painted):
        port = free_low_port()
        vnc, display = xservers.start_with_displayfd(
            self.processes, "Xtigervnc",
            ["Xtigervnc", "-geometry", "%dx%d" % SCREEN, "-depth", "24",
             "-interface", "127.0.0.1", "-SecurityTypes", "VncAuth",
             "-PasswordFile", self.password_file, "-rfbport", str(port), "-nolisten", "tcp",
             "-nocursor"])
        xservers.check_listens_on_loopback_only(vnc, port, "Xtigervnc")
        if painted:
            paint_known_desktop(Desktop(self.processes, display))
        return vnc, port, display


if __name__ == "__main__":
    unittest.main()
