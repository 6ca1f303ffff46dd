"""Esc Esc at a real terminal, pressed at human speed: the viewer runs in a
tmux pane against a scripted server on 127.0.0.1, and the two Escapes come a
quarter of a second apart. The first goes to the server as Escape once its
50 ms are up; the second, within half a second of it, is Alt+Esc and ends the
viewer. Slower than that they are two Escapes. During the 15-second wait the
first Escape only ends the wait, as any key does, and the second is an
Escape of its own."""
import os
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import scratch
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import kestrel_binary

ESCAPE = [(1, 0xFF1B), (0, 0xFF1B)]  # a press and a release of the Escape key
HUMAN = 0.25  # seconds between the two presses
SLOW = 0.9


class EscapePairAtATerminal(unittest.TestCase):
    def setUp(self):
        if shutil.which("tmux") is None:
            if os.environ.get("CI") == "true":
                raise AssertionError("tmux is missing (scripts/packages.sh lists the packages)")
            raise unittest.SkipTest("tmux is missing")
        self.dir = scratch.folder("kestrel-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.socket = "kestrel-esc-%d-%d" % (os.getpid(), id(self))
        self.result = os.path.join(self.dir, "code")
        self.addCleanup(lambda: subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                                               capture_output=True))
        self.server = ScriptedServer(after_request=update(rect(0, 0, 1, 1, 0) + b"\x22"),
                                     ending="stay")
        command = "'%s' 127.0.0.1::%d; echo $? > '%s'" % (kestrel_binary(), self.server.port,
                                                          self.result)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "-s", "k",
                  "-e", "KESTREL_VIDEO=headless", "-e", "KESTREL_SNAPSHOT=", command)
        self.wait_for("Press a key to continue")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              check=True, timeout=10).stdout

    def wait_for(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while text not in self.tmux("capture-pane", "-p", "-t", "k"):
            if time.monotonic() > deadline:
                self.fail("%r did not appear" % text)
            time.sleep(0.05)

    def escape_then_escape(self, gap):
        self.tmux("send-keys", "-t", "k", "Escape")
        time.sleep(gap)
        self.tmux("send-keys", "-t", "k", "Escape")

    def exit_code(self, timeout):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.result) or not open(self.result).read().strip():
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)
        with open(self.result) as f:
            return int(f.read())

    def end_the_wait(self):
        self.tmux("send-keys", "-t", "k", "Space")
        time.sleep(0.5)

    def test_esc_esc_at_human_speed_ends_the_viewer(self):
        self.end_the_wait()
        self.escape_then_escape(HUMAN)
        self.assertEqual(self.exit_code(5), 0)
        self.server.join()
        self.assertIsNone(self.server.error)
        self.assertEqual(self.server.key_events, ESCAPE, "the first Escape only is sent")

    def test_two_escapes_slower_than_half_a_second_are_two_escapes(self):
        self.end_the_wait()
        self.escape_then_escape(SLOW)
        self.assertIsNone(self.exit_code(1), "the viewer ended")
        self.escape_then_escape(HUMAN)
        self.assertEqual(self.exit_code(5), 0)
        self.server.join()
        self.assertEqual(self.server.key_events, ESCAPE * 3)

    def test_during_the_wait_esc_esc_only_ends_the_wait(self):
        self.escape_then_escape(HUMAN)
        self.assertIsNone(self.exit_code(1), "the viewer ended")
        self.escape_then_escape(HUMAN)
        self.assertEqual(self.exit_code(5), 0)
        self.server.join()
        # The second Escape of the first pair, then the first of the last.
        self.assertEqual(self.server.key_events, ESCAPE * 2)


if __name__ == "__main__":
    unittest.main()
