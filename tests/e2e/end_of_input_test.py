"""The end of standard input, for a viewer fed from a file or a pipe. With
"/EOF" it ends the viewer as Alt+Esc would once the keys before it are sent
and the server's picture is in (the 15-second wait, which nobody can end
then, ends at once); without it the end of input ends nothing."""
import os
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import scratch
from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run, kestrel_binary

PICTURE = update(rect(0, 0, 2, 1, 0) + bytes([255, 0]))
# The desktop PICTURE fills, so that the first picture is complete.
DESKTOP = dict(width=2, height=1)


class EndOfInput(unittest.TestCase):
    def viewer(self, args, snapshot=None):
        env = dict(os.environ, KESTREL_VIDEO="headless")
        if snapshot:
            env["KESTREL_SNAPSHOT"] = snapshot
        return subprocess.Popen([kestrel_binary(), *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def test_eof_with_nothing_typed_shows_the_picture_and_ends(self):
        tmp = scratch.folder("kestrel-eof-")
        self.addCleanup(shutil.rmtree, tmp, True)
        snapshot = os.path.join(tmp, "screen.png")
        server = ScriptedServer(after_request=PICTURE, ending="stay", **DESKTOP)
        start = time.monotonic()
        viewer = self.viewer(["/eof", "127.0.0.1::%d" % server.port], snapshot)
        out, err = viewer.communicate(timeout=10)
        took = time.monotonic() - start
        server.join()
        self.assertEqual(viewer.returncode, 0, err)
        self.assertLess(took, 5, "the 15-second wait was waited out")
        self.assertIsNone(server.error)
        self.assertEqual(server.key_events, [])
        self.assertNotIn(b"Server disconnected!", out)
        _, _, rows = read_png(snapshot)
        self.assertEqual(rows[0][:3], [pc_colour(15), pc_colour(0), pc_colour(0)])

    def test_keys_before_the_end_go_to_the_server_first(self):
        server = ScriptedServer(after_request=PICTURE, ending="stay", **DESKTOP)
        run = Run(server.port, args=["/EOF"], keys=b"ab\r", timeout=10)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([key for down, key in server.key_events if down],
                         [ord("a"), ord("b"), 0xFF0D])
        self.assertNotIn("Server disconnected!", run.lines())

    def test_without_the_switch_the_end_of_input_ends_nothing(self):
        server = ScriptedServer(after_request=PICTURE, ending="stay")
        viewer = self.viewer(["127.0.0.1::%d" % server.port])
        try:
            with self.assertRaises(subprocess.TimeoutExpired):
                viewer.wait(2)
        finally:
            viewer.terminate()
            viewer.communicate()
        server.join()


if __name__ == "__main__":
    unittest.main()
