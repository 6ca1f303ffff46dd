"""End to end, "/KEYS": keys typed as a person types them reach an X display
served by x11vnc on 127.0.0.1 as the keys pressed, and xev on that display
sees them. Typed once at a terminal (the viewer runs in tmux, the keys come
from tmux send-keys as a terminal sends them) and once in the viewer's window
on a second Xvfb (the keys come from xdotool through the X server, as from a
keyboard). Without "/KEYS" the same keys go out as before: Left and F5 as
key 0, Ctrl+C as key 3, é as its code page 437 byte 0x82."""
import os
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import scratch, xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.viewer import kestrel_binary
from kestrel_testkit.xservers import KeyWatch

PROGRAMS = ["Xvfb", "x11vnc", "xev", "stdbuf", "ss", "tmux", "xdotool", "xsetroot"]

# Left, F5, Ctrl+C, Alt+F4, é and ! as an X keyboard presses them.
P, R = "KeyPress", "KeyRelease"
XK_Left, XK_F4, XK_F5 = 0xFF51, 0xFFC1, 0xFFC2
XK_Shift_L, XK_Control_L, XK_Alt_L = 0xFFE1, 0xFFE3, 0xFFE9
EXPECTED = [
    (P, XK_Left), (R, XK_Left),
    (P, XK_F5), (R, XK_F5),
    (P, XK_Control_L), (P, ord("c")), (R, ord("c")), (R, XK_Control_L),
    (P, XK_Alt_L), (P, XK_F4), (R, XK_F4), (R, XK_Alt_L),
    (P, 0xE9), (R, 0xE9),
    (P, XK_Shift_L), (P, ord("!")), (R, ord("!")), (R, XK_Shift_L),
]
UTF8_ENV = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


class KeysAtX11vnc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.display = xservers.start_xvfb(cls.processes, (640, 480))
        cls.port = xservers.start_x11vnc(cls.processes, cls.display, "-nocursor", "-desktop",
                                         "kestrel-keys")

    def watch(self):
        watch = KeyWatch(self.processes, self.display)
        self.addCleanup(watch.stop)
        return watch

    def wait_for_keys(self, watch, count):
        try:
            xservers.wait_until("%d key events on the served display" % count,
                                lambda: len(watch.keys()) >= count, timeout=10)
        except xservers.ServerError:
            pass  # the comparison below shows what came
        time.sleep(0.3)  # and nothing more after them
        return watch.keys()

    # --- At the terminal -----------------------------------------------------

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.tmux_socket, *args], capture_output=True,
                              text=True, timeout=10, check=check, env=dict(os.environ, **UTF8_ENV))

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "viewer").stdout

    def start_in_tmux(self, args):
        tmp = scratch.folder("kestrel-keys-")
        self.addCleanup(shutil.rmtree, tmp, True)
        self.tmux_socket = os.path.join(tmp, "tmux")
        command = "%s %s; echo viewer ended with $?; sleep 60" % (kestrel_binary(), " ".join(args))
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "viewer", "-x", "80", "-y", "30",
                  "-e", "KESTREL_VIDEO=headless", "-e", "DISPLAY=", command)
        self.addCleanup(self.tmux, "kill-server", check=False)
        for answer in ("127.0.0.1", str(self.port), "0"):
            xservers.wait_until("a prompt", lambda: self.screen().rstrip().endswith(":"))
            self.tmux("send-keys", "-t", "viewer", "-l", answer)
            self.tmux("send-keys", "-t", "viewer", "Enter")
            time.sleep(0.1)
        xservers.wait_until("the wait's line", lambda: "Press a key" in self.screen())
        self.tmux("send-keys", "-t", "viewer", "-l", " ")
        time.sleep(1.0)  # the wait ends and the first picture arrives

    def end_in_tmux(self):
        self.tmux("send-keys", "-t", "viewer", "Escape", "Escape")
        return xservers.wait_until("the viewer to end", lambda: "viewer ended with" in self.screen()
                                   and self.screen().split("viewer ended with")[1].split()[0])

    def type_in_tmux(self):
        for keys in (["Left"], ["F5"], ["C-c"], ["M-F4"], ["-l", "é"], ["-l", "!"]):
            self.tmux("send-keys", "-t", "viewer", *keys)
            time.sleep(0.05)

    def test_at_the_terminal(self):
        watch = self.watch()
        self.start_in_tmux(["/KEYS"])
        self.type_in_tmux()
        keys = self.wait_for_keys(watch, len(EXPECTED))
        self.assertEqual(self.end_in_tmux(), "0")
        self.assertEqual([(k, hex(s)) for k, s in keys], [(k, hex(s)) for k, s in EXPECTED])

    def test_at_the_terminal_without_the_switch_keys_go_out_as_before(self):
        # Left, F5 and Alt+F4 go out as key 0, which x11vnc ignores; Ctrl+C
        # as key 3 and é as 0x82, which x11vnc puts on spare keys; ! alone,
        # for which x11vnc presses a Shift of its own.
        watch = self.watch()
        self.start_in_tmux([])
        self.type_in_tmux()
        keys = self.wait_for_keys(watch, 8)
        self.assertEqual(self.end_in_tmux(), "0")
        self.assertEqual(keys[:4], [(P, 3), (R, 3), (P, 0x82), (R, 0x82)])
        self.assertIn((P, ord("!")), keys[4:])
        sent = {s for _, s in keys}
        for keysym in (XK_Left, XK_F5, XK_F4, XK_Control_L, XK_Alt_L, 0xE9):
            self.assertNotIn(keysym, sent)

    def test_at_the_terminal_characters_beyond_code_page_437(self):
        # As X's legacy keysyms where it has one, else 0x01000000 + the code
        # point; without "/KEYS" they have no PC code and are dropped, as ever.
        watch = self.watch()
        self.start_in_tmux(["/KEYS"])
        for text in ("\u20ac", "\u0142", "\u4e2d", "x"):
            self.tmux("send-keys", "-t", "viewer", "-l", text)
            time.sleep(0.05)
        keys = self.wait_for_keys(watch, 8)
        self.assertEqual(self.end_in_tmux(), "0")
        expected = [(k, s) for s in (0x20AC, 0x1B3, 0x1004E2D, ord("x")) for k in (P, R)]
        self.assertEqual([(k, hex(s)) for k, s in keys], [(k, hex(s)) for k, s in expected])

    # --- In a window ---------------------------------------------------------

    def test_in_a_window(self):
        p = self.processes
        xvfb, user_display = xservers.start_with_displayfd(
            p, "Xvfb-user", ["Xvfb", "-screen", "0", "800x600x24", "-nolisten", "tcp"])
        self.addCleanup(p.stop, xvfb)
        watch = self.watch()
        env = dict(os.environ, KESTREL_VIDEO="window", DISPLAY=user_display, **UTF8_ENV)
        # In the sanitizer build: SDL's D-Bus connection and the X libraries
        # it loads and unloads leave allocations behind at the end that are
        # none of the program's; the terminal runs keep the leak check.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        viewer = subprocess.Popen([kestrel_binary(), "/KEYS"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: viewer.poll() is None and viewer.kill())
        viewer.stdin.write(b"127.0.0.1\n%d\n0\n" % self.port)
        viewer.stdin.flush()
        out = b""
        deadline = time.monotonic() + 15
        while b"Press a key" not in out and time.monotonic() < deadline:
            out += os.read(viewer.stdout.fileno(), 4096)
        viewer.stdin.write(b" ")
        viewer.stdin.flush()

        def xdotool(*args):
            return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10,
                                  env=dict(os.environ, DISPLAY=user_display))
        try:
            window = xservers.wait_until("the viewer's window", lambda: xdotool(
                "search", "--name", "^KESTREL").stdout.split())[0]
        except xservers.ServerError:
            viewer.kill()
            self.fail("no window; the viewer wrote %r and %r" % (
                out + viewer.stdout.read(), viewer.stderr.read()))
        # No window manager: the keyboard follows the pointer into the window.
        xdotool("mousemove", "--window", window, "100", "100")
        time.sleep(1.0)  # the first picture arrives
        for key in ("Left", "F5", "ctrl+c", "alt+F4", "eacute", "exclam"):
            xdotool("key", "--delay", "50", key)
            time.sleep(0.05)
        keys = self.wait_for_keys(watch, len(EXPECTED))
        viewer.stdin.write(b"\x1b\x1b")
        viewer.stdin.close()
        self.assertEqual(viewer.wait(10), 0, viewer.stderr.read())
        self.assertEqual([(k, hex(s)) for k, s in keys], [(k, hex(s)) for k, s in EXPECTED])


if __name__ == "__main__":
    unittest.main()
