"""KESTREL_SNAPSHOT aimed at what is no plain file: a FIFO nobody reads, a
link to one, a device that takes nothing. The snapshot is not written, one
line says why, the exit code is 1, and what the path named is still there as
it was; a link to a file stays a link and the file gets the picture. Every
node is made in the test's own folder, never aimed at a real device."""
import os
import shutil
import stat
import subprocess
import unittest

from kestrel_testkit import scratch
from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import environment, kestrel_binary

PICTURE = update(rect(0, 0, 2, 1, 0) + bytes([255, 0]))


class Snapshot(unittest.TestCase):
    def setUp(self):
        self.folder = scratch.folder("kestrel-snapshot-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def session(self, snapshot):
        """A whole session ended by the end of input; (exit code, stderr lines)."""
        # A desktop the picture fills: the first picture is whole, and /EOF ends.
        server = ScriptedServer(after_request=PICTURE, ending="stay", width=2, height=1)
        viewer = subprocess.run([kestrel_binary(), "/eof", "127.0.0.1::%d" % server.port],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                                env=environment(snapshot))
        server.join()
        return viewer.returncode, viewer.stderr.decode(errors="replace").splitlines()

    def kind(self, name):
        return stat.S_IFMT(os.lstat(os.path.join(self.folder, name)).st_mode)

    def test_a_target_that_takes_nothing_stays_and_the_run_fails(self):
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        link = os.path.join(self.folder, "link")
        os.symlink("fifo", link)
        cases = [(fifo, "cannot be opened: nothing reads it", {"fifo": stat.S_IFIFO}),
                 (link, "cannot be opened: nothing reads it", {"fifo": stat.S_IFIFO})]
        try:
            node = os.path.join(self.folder, "full")
            os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(1, 7))  # what /dev/full is
            cases.append((node, "cannot be written: No space left on device",
                          {"full": stat.S_IFCHR}))
        except PermissionError:
            pass  # only root makes device nodes: CI runs this case
        for path, says, stays in cases:
            with self.subTest(path=os.path.basename(path)):
                code, errors = self.session(path)
                self.assertEqual(code, 1, errors)
                self.assertEqual(errors, ["kestrel: snapshot %s: %s" % (path, says)])
                for name, kind in stays.items():
                    self.assertEqual(self.kind(name), kind, name)
        self.assertEqual(self.kind("link"), stat.S_IFLNK)

    def test_a_link_to_a_file_stays_and_the_file_gets_the_picture(self):
        real = os.path.join(self.folder, "real.png")
        with open(real, "wb") as f:
            f.write(b"an older picture")
        os.chmod(real, 0o640)
        link = os.path.join(self.folder, "screen.png")
        os.symlink("real.png", link)
        code, errors = self.session(link)
        self.assertEqual(code, 0, errors)
        self.assertEqual(errors, [])
        self.assertEqual(self.kind("screen.png"), stat.S_IFLNK)
        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o640)
        _, _, rows = read_png(real)
        self.assertEqual(rows[0][:3], [pc_colour(15), pc_colour(0), pc_colour(0)])
        self.assertEqual(sorted(os.listdir(self.folder)), ["real.png", "screen.png"])


if __name__ == "__main__":
    unittest.main()
