"""End to end, a server given by host name: in a network namespace with only
loopback and a mount namespace whose /etc/hosts (the test's own file) maps
kestrel-peer.test to 127.0.0.1, the viewer reaches x11vnc through that name
on the command line (name:display, name::port) and at the host prompt. A
name the file lacks goes to the DNS server the namespace's resolv.conf
names, 127.0.0.1: with nothing there it fails at once with one line and exit
status 1; with a DNS server there that never answers (the test's own), the
lookup is given up after the driver's 5-second time-out, and Esc Esc ends it
at once."""
import shutil
import socket
import subprocess
import time
import unittest

from kestrel_testkit import scratch, xservers
from kestrel_testkit.netns import enter_loopback_namespace, private_resolver
from kestrel_testkit.processes import Processes
from kestrel_testkit.viewer import Run, environment, kestrel_binary

PROGRAMS = ["Xvfb", "x11vnc", "ss"]
NAME = "kestrel-peer.test"
_resolver_dir = None


def setUpModule():
    global _resolver_dir
    _resolver_dir = scratch.folder("kestrel-names-")
    try:
        enter_loopback_namespace()
        private_resolver(_resolver_dir, "127.0.0.1 localhost\n127.0.0.1 %s\n" % NAME)
    except OSError as e:
        raise unittest.SkipTest(str(e))


def tearDownModule():
    shutil.rmtree(_resolver_dir, True)


class SilentDns:
    """A DNS server on 127.0.0.1:53 that takes every query and answers none."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))

    def close(self):
        self.sock.close()


class HostNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        display = xservers.start_xvfb(cls.processes, (640, 480))
        cls.port = xservers.start_x11vnc(cls.processes, display, "-noscr", "-nowf", "-desktop",
                                         "named")

    def check_reached(self, run):
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn("Host title: named", run.lines())
        self.assertNotIn("Server disconnected!", run.lines())

    def test_a_name_on_the_command_line(self):
        for word in ("%s::%d" % (NAME, self.port), "%s:%d" % (NAME.upper(), self.port - 5900)):
            run = Run(self.port, args=["/EOF", word], prompts=False)
            self.check_reached(run)
            self.assertIn("VNC host: " + word.split(":")[0], run.lines())

    def test_a_name_at_the_host_prompt(self):
        run = Run(self.port, args=["/EOF"], host=NAME.encode())
        self.check_reached(run)
        self.assertIn("VNC host: " + NAME, run.lines())

    def test_a_bare_name_on_the_command_line_is_a_tail_word_not_the_server(self):
        run = Run(self.port, args=["/EOF", NAME], prompts=False, timeout=5)
        self.assertIn("VNC host: ", run.stdout.decode())  # asked, as for any tail word

    def run_unknown(self, keys=b"", seconds=15):
        proc = subprocess.Popen([kestrel_binary(), "nowhere.test::%d" % self.port],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        started = time.monotonic()
        if keys:
            time.sleep(0.5)
            proc.stdin.write(keys)
            proc.stdin.flush()
        out, err = proc.communicate(timeout=seconds)
        return proc.returncode, out.decode(), time.monotonic() - started

    def test_an_unknown_name_is_one_line_and_exit_status_1(self):
        code, out, took = self.run_unknown()
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertEqual(lines[-1], "Could not find an IPv4 address for nowhere.test.")
        self.assertEqual(lines[-2], "")  # after the prompts' answers, as any start
        self.assertLess(took, 4, "refused by 127.0.0.1:53 at once")

    def test_a_lookup_nobody_answers_is_given_up_and_esc_esc_ends_it_at_once(self):
        dns = SilentDns()
        self.addCleanup(dns.close)
        code, out, took = self.run_unknown()
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines()[-1],
                         "Could not find an IPv4 address for nowhere.test: "
                         "the lookup timed out.")
        self.assertGreater(took, 4.5)
        self.assertLess(took, 8)
        code, out, took = self.run_unknown(keys=b"\x1b\x1b")
        self.assertEqual(code, 0)
        self.assertNotIn("Could not find", out)
        self.assertLess(took, 2.5, "ended by the keys, not by the time-out")


if __name__ == "__main__":
    unittest.main()
