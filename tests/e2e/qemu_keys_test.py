"""End to end, QEMU's extended key event: kestrel with "/KEYS /ENCODINGS" in
a window on an Xvfb, viewing a QEMU PC's VNC server on 127.0.0.1, typed into
with xdotool. QEMU acknowledges the event and traces each one it receives
(vnc_key_event_ext) and each scan code it hands the guest's keyboard
controller (ps2_put_keycode): the keys must arrive as the scan codes of the
keys pressed, modifiers as keys of their own, and a character with no key
of its own as an ordinary KeyEvent."""
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.viewer import kestrel_binary

PROGRAMS = ["Xvfb", "xdotool", "ss", "qemu-system-i386"]
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
EXT = re.compile(r"vnc_key_event_ext down (\d), sym 0x([0-9a-f]+), keycode 0x([0-9a-f]+)")
KEYS = ["shift+a", "ctrl+alt+End", "KP_Divide", "Super_L"]
EXPECTED = [
    (1, 0xFFE1, 0x2A), (1, 0x41, 0x1E), (0, 0x41, 0x1E), (0, 0xFFE1, 0x2A),
    (1, 0xFFE3, 0x1D), (1, 0xFFE9, 0x38), (1, 0xFFFF, 0xD3), (0, 0xFFFF, 0xD3),
    (0, 0xFFE9, 0x38), (0, 0xFFE3, 0x1D),
    (1, 0xFFAF, 0xB5), (0, 0xFFAF, 0xB5),
    (1, 0xFFEB, 0xDB), (0, 0xFFEB, 0xDB),
]


def free_vnc_display():
    """A display number whose port (5900 + it) nothing listens on."""
    for display in range(40, 99):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", 5900 + display))
                return display
            except OSError:
                continue
    raise unittest.SkipTest("no free VNC display")


class QemuExtendedKeys(unittest.TestCase):
    def test_keys_arrive_as_the_scan_codes_of_the_keys_pressed(self):
        xservers.require_programs(PROGRAMS)
        p = Processes()
        self.addCleanup(shutil.rmtree, p.dir, True)
        self.addCleanup(p.stop_all)
        trace = os.path.join(p.dir, "qemu-trace.log")
        display = free_vnc_display()
        qemu = p.start("qemu", [
            "qemu-system-i386", "-nodefaults", "-vga", "std", "-m", "16", "-net", "none",
            "-vnc", "127.0.0.1:%d" % display, "-D", trace,
            "-trace", "vnc_key_event_ext", "-trace", "ps2_put_keycode"])
        port = 5900 + display
        xservers.check_listens_on_loopback_only(qemu, port, "qemu")
        xvfb, user = xservers.start_with_displayfd(
            p, "Xvfb-user", ["Xvfb", "-screen", "0", "800x600x24", "-nolisten", "tcp"])
        env = dict(os.environ, KESTREL_VIDEO="window", DISPLAY=user, ASAN_OPTIONS=NO_LEAK_CHECK)
        env.pop("KESTREL", None)
        viewer = subprocess.Popen([kestrel_binary(), "/KEYS", "/ENCODINGS", "127.0.0.1::%d" % port],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: viewer.poll() is None and viewer.kill())
        time.sleep(1.0)
        viewer.stdin.write(b" ")  # ends the 15-second wait
        viewer.stdin.flush()

        def xdotool(*args):
            return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                                  timeout=10, env=dict(os.environ, DISPLAY=user)).stdout
        window = xservers.wait_until("the viewer's window", lambda: xdotool(
            "search", "--name", "^KESTREL").split())[0]
        # No window manager: the keyboard follows the pointer into the window.
        xdotool("mousemove", "--window", window, "100", "100")
        time.sleep(1.5)  # the first picture and the acknowledgement
        for key in KEYS:
            xdotool("key", "--delay", "40", key)
            time.sleep(0.1)

        def events():
            with open(trace, errors="replace") as f:
                return [(int(d), int(s, 16), int(c, 16)) for d, s, c in EXT.findall(f.read())]
        try:
            xservers.wait_until("the keys in QEMU's trace",
                                lambda: len(events()) >= len(EXPECTED), timeout=10)
        except xservers.ServerError:
            pass  # the comparison shows what came
        viewer.stdin.write(b"\x1b\x1b")
        viewer.stdin.close()
        self.assertEqual(viewer.wait(10), 0, viewer.stderr.read())
        got = events()
        self.assertEqual([(d, hex(s), hex(c)) for d, s, c in got],
                         [(d, hex(s), hex(c)) for d, s, c in EXPECTED])
        with open(trace, errors="replace") as f:
            self.assertIn("ps2_put_keycode", f.read(), "the guest's keyboard got the codes")


if __name__ == "__main__":
    unittest.main()
