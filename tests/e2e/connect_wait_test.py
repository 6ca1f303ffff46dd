"""End to end: a connect that the network never answers. The viewer's open
waits up to the driver's 5 seconds for it, yet Alt+Esc (Esc Esc on the
keyboard's pipe, at once or at human speed) ends the viewer at once, as it
does whatever the network does. The unanswered connect stays on 127.0.0.1:
a listener whose one-place queue is taken drops further handshakes."""
import socket
import subprocess
import time
import unittest

from kestrel_testkit.rfb import listen_low_port
from kestrel_testkit.viewer import environment, kestrel_binary

DRIVER_WAIT = 5.0  # seconds the driver gives an open


class ConnectThatNeverAnswers(unittest.TestCase):
    def setUp(self):
        self.listener = listen_low_port(backlog=0)
        self.addCleanup(self.listener.close)
        self.port = self.listener.getsockname()[1]
        self.queued = socket.create_connection(("127.0.0.1", self.port), timeout=2)
        self.addCleanup(self.queued.close)

    def start(self):
        proc = subprocess.Popen([kestrel_binary(), "127.0.0.1::%d" % self.port],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=environment())
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.stderr.close)
        # The prompts are answered from the command line; the open follows.
        time.sleep(0.5)
        self.assertIsNone(proc.poll(), "the viewer ended before its open had waited")
        return proc

    def ended_within(self, proc, began, limit):
        try:
            code = proc.wait(limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            self.fail("still running %.1f s after the keys" % limit)
        took = time.monotonic() - began
        proc.stdin.close()
        return code, took

    def test_esc_esc_ends_the_viewer_at_once_while_the_open_waits(self):
        for what, presses in (("together", [b"\x1b\x1b"]), ("at human speed", [b"\x1b", b"\x1b"])):
            with self.subTest(what):
                proc = self.start()
                for i, keys in enumerate(presses):
                    if i:
                        time.sleep(0.25)
                    proc.stdin.write(keys)
                    proc.stdin.flush()
                began = time.monotonic()
                code, took = self.ended_within(proc, began, DRIVER_WAIT + 2)
                self.assertEqual(code, 0)
                self.assertLess(took, 1.0, "it took %.2f s: the open's wait was not ended" % took)
                self.assertNotIn(b"Could not connect", proc.stdout.read())

    def test_left_alone_the_open_times_out_with_its_line_and_exit_code_1(self):
        proc = self.start()
        code, took = self.ended_within(proc, time.monotonic(), DRIVER_WAIT + 5)
        self.assertEqual(code, 1)
        lines = proc.stdout.read().decode().splitlines()
        self.assertEqual(lines[-2:], ["Server disconnected!",
                                      "Could not connect to 127.0.0.1 port %d: timed out." %
                                      self.port])


if __name__ == "__main__":
    unittest.main()
