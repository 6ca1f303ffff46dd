"""End to end: the server and the switches given on the command line and in
KESTREL, headless, against a scripted RFB server on 127.0.0.1; --help,
--version and usage errors end before any connection."""
import os
import subprocess
import unittest

from kestrel_testkit.rfb import listen_high_port, rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run, kestrel_binary

PICTURE = update(rect(0, 0, 2, 1, 0) + bytes([255, 255]))


def run_alone(args, env=None):
    environment = dict(os.environ, KESTREL_VIDEO="headless")
    environment.pop("KESTREL", None)
    environment.update(env or {})
    return subprocess.run([kestrel_binary(), *args], stdin=subprocess.DEVNULL,
                          capture_output=True, env=environment, timeout=10)


class ServerOnTheCommandLine(unittest.TestCase):
    def test_host_port_above_the_prompt_limit_answers_the_prompts(self):
        server = ScriptedServer(after_request=PICTURE, listener=listen_high_port())
        self.assertGreater(server.port, 32767)
        run = Run(server.port, args=[f"127.0.0.1::{server.port}"], prompts=False)
        server.join()
        self.assertIsNone(server.error)
        self.assertEqual(run.code, 0, run.stderr)
        lines = run.lines()
        # The console reads as if the answers had been typed.
        start = lines.index("VNC host: 127.0.0.1")
        self.assertEqual(lines[start:start + 3],
                         ["VNC host: 127.0.0.1", f"VNC port: {server.port}", "VNC disp: 0"])
        self.assertIn("Host title: scripted", lines)
        self.assertIn("Server disconnected!", lines)

    def test_host_display_with_switches_from_kestrel_and_the_line(self):
        server = ScriptedServer(after_request=PICTURE, listener=listen_high_port())
        display = server.port - 5900
        run = Run(server.port, args=["--info", f"127.0.0.1:{display}"], prompts=False,
                  env={"KESTREL": "/color"})
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        lines = run.lines()
        self.assertIn(f"VNC port: {server.port}", lines)
        self.assertIn(f"VNC disp: {display}", lines)
        self.assertIn("Asked for 8-bit true colour: showing the nearest of 16 colours.", lines)
        self.assertIn("KESTREL will limit the viewport to 640x464.", lines)


class EndsBeforeStarting(unittest.TestCase):
    def test_help_and_version_print_and_end_with_0(self):
        for args in (["--help"], ["/info", "127.0.0.1", "-h"]):
            done = run_alone(args)
            self.assertEqual(done.returncode, 0, args)
            self.assertTrue(done.stdout.startswith(b"Usage: kestrel "), args)
            self.assertIn(b"Exit codes:", done.stdout)
            self.assertEqual(done.stderr, b"", args)
        done = run_alone(["--version"])
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout.decode(), r"\Akestrel 0\.1\nBuilt with .+\n\Z")

    def test_errors_say_one_line_on_stderr_and_end_with_1(self):
        cases = [
            (["--bogus"], {}, "kestrel: unrecognized option '--bogus'\n"
                              "Try 'kestrel --help' for more information.\n"),
            (["127.0.0.1::0"], {}, "kestrel: the port in 127.0.0.1::0 is not a number "
                                   "from 1 to 65535\n"),
            (["256.0.0.1::5901"], {}, "kestrel: 256.0.0.1 is neither a dotted-quad IPv4 "
                                      "address (four numbers 0-255, as 127.0.0.1) nor a host "
                                      "name\n"),
            ([], {"KESTREL": "-q"}, "kestrel: in KESTREL: invalid option -- 'q'\n"
                                    "Try 'kestrel --help' for more information.\n"),
        ]
        for args, env, message in cases:
            done = run_alone(args, env)
            self.assertEqual(done.returncode, 1, args)
            self.assertEqual(done.stderr.decode(), message)
            self.assertEqual(done.stdout, b"", args)  # not even the banner


if __name__ == "__main__":
    unittest.main()
