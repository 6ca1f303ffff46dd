"""The test kit's own folders (a viewer run's snapshot, a process group's
logs) are there while the test reads them and gone once the test process
ends, whether its test failed or it was sent SIGTERM."""
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

FAILING_TEST = textwrap.dedent("""
    import os
    import unittest

    from kestrel_testkit.processes import Processes
    from kestrel_testkit.rfb import rect, update
    from kestrel_testkit.scripted_server import ScriptedServer
    from kestrel_testkit.viewer import Run


    class Fails(unittest.TestCase):
        def test_a_run_then_a_failure(self):
            server = ScriptedServer(after_request=update(rect(0, 0, 1, 1, 0) + b"\\x0f"),
                                    ending="fin")
            run = Run(server.port)
            server.join()
            logs = Processes().dir
            print("folders", run.tmp, logs, flush=True)
            self.assertEqual(run.code, 0, run.stderr)
            self.assertTrue(os.path.getsize(run.snapshot))
            self.fail("as it should")


    unittest.main()
""")

TERMINATED = textwrap.dedent("""
    import sys

    from kestrel_testkit import scratch

    print("folders", scratch.folder("kestrel-term-"), flush=True)
    sys.stdin.read()
""")


class TempFolders(unittest.TestCase):
    def child(self, source, **popen_args):
        return subprocess.Popen([sys.executable, "-c", source], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, **popen_args)

    def folders(self, line):
        self.assertTrue(line.startswith("folders "), line)
        paths = line.split()[1:]
        self.assertTrue(paths)
        return paths

    def test_a_failed_test_leaves_no_folder(self):
        proc = self.child(FAILING_TEST, stdin=subprocess.DEVNULL)
        out, err = proc.communicate(timeout=60)
        # Failed, not an error: the snapshot was there to read.
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn("FAILED (failures=1)", err)
        for path in self.folders(out.strip()):
            self.assertTrue(path.startswith(os.path.join(tempfile.gettempdir(), "kestrel-")), path)
            self.assertFalse(os.path.exists(path), path)

    def test_sigterm_leaves_no_folder(self):
        proc = self.child(TERMINATED, stdin=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        paths = self.folders(proc.stdout.readline())
        self.assertTrue(all(os.path.isdir(p) for p in paths))
        os.kill(proc.pid, signal.SIGTERM)
        _, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, -signal.SIGTERM, err)
        for path in paths:
            self.assertFalse(os.path.exists(path), path)


if __name__ == "__main__":
    unittest.main()
