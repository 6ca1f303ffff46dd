"""The password prompt at a real terminal: the viewer runs in a tmux pane,
answers a scripted server on 127.0.0.1 that asks for a password, and the
terminal's modes are read with stty while the password is typed and after
the viewer has ended, also when it was ended with Ctrl+C at the prompt.
Keys typed before the question must not reach the server."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from kestrel_testkit import scratch
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import kestrel_binary
from password_test import CHALLENGE, expected_response

PASSWORD = "tmux-s3cret"
TYPED_AHEAD = "typed-ahead"

# Runs the viewer in the pane, then writes its exit status and the terminal's
# modes as stty shows them once it has ended. It ignores Ctrl+C itself, the
# viewer does not.
WRAPPER = r"""
import signal, subprocess, sys
signal.signal(signal.SIGINT, signal.SIG_IGN)
result = sys.argv[1]
child = subprocess.Popen(sys.argv[2:],
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
code = child.wait()
modes = subprocess.run(["stty", "-a"], capture_output=True, text=True).stdout
with open(result + ".tmp", "w") as f:
    f.write("%d\n%s" % (code, modes))
import os
os.rename(result + ".tmp", result)
"""


def flags(stty_output):
    """The set of mode words stty printed, such as "echo" or "-icanon"."""
    return set(stty_output.replace(";", " ").split())


class PasswordAtATerminal(unittest.TestCase):
    def setUp(self):
        if shutil.which("tmux") is None or shutil.which("stty") is None:
            if os.environ.get("CI") == "true":
                raise AssertionError("tmux is missing (scripts/packages.sh lists the packages)")
            raise unittest.SkipTest("tmux is missing")
        self.dir = scratch.folder("kestrel-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.socket = "kestrel-%d-%d" % (os.getpid(), id(self))
        self.result = os.path.join(self.dir, "result")
        self.addCleanup(lambda: subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                                               capture_output=True))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              check=True, timeout=10).stdout

    def start(self, args):
        wrapper = os.path.join(self.dir, "wrapper.py")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        command = [sys.executable, wrapper, self.result, kestrel_binary(), *args]
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "-s", "k",
                  "-e", "KESTREL_VIDEO=headless", "-e", "KESTREL_SNAPSHOT=",
                  " ".join("'%s'" % a for a in command))
        # The pane stays once the viewer has ended, so that its last screen can be read.
        self.tmux("set-option", "-t", "k", "remain-on-exit", "on")
        self.pane_tty = self.tmux("display", "-p", "-t", "k", "#{pane_tty}").strip()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "k")

    def wait_for(self, text, timeout=15):
        text = text.rstrip()  # the pane's lines come without their trailing blanks
        deadline = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > deadline:
                self.fail("%r did not appear; the pane:\n%s" % (text, self.screen()))
            time.sleep(0.05)

    def type(self, text, enter=False):
        self.tmux("send-keys", "-t", "k", "-l", text)
        if enter:
            self.tmux("send-keys", "-t", "k", "Enter")

    def modes_now(self):
        return flags(subprocess.run(["stty", "-F", self.pane_tty, "-a"], capture_output=True,
                                    text=True, check=True, timeout=10).stdout)

    def ended(self, timeout=15):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.result):
            if time.monotonic() > deadline:
                self.fail("the viewer did not end; the pane:\n%s" % self.screen())
            time.sleep(0.05)
        with open(self.result) as f:
            code, modes = f.read().split("\n", 1)
        return int(code), flags(modes)

    def answer_prompts(self, port):
        for prompt, answer in (("VNC host: ", "127.0.0.1"), ("VNC port: ", str(port)),
                               ("VNC disp: ", "0")):
            self.wait_for(prompt)
            self.type(answer, enter=True)

    def test_echo_is_off_while_typing_and_typed_ahead_keys_never_reach_the_server(self):
        server = ScriptedServer(security=2, challenge=CHALLENGE, result=0, security_delay=1.0,
                                after_request=update(rect(0, 0, 1, 1, 0) + b"\x22"), ending="stay")
        self.start(["/PASSWORD"])
        before = self.modes_now()
        self.answer_prompts(server.port)
        self.type(TYPED_AHEAD)  # while the server has not asked yet
        self.wait_for("VNC password: ")
        during = self.modes_now()
        self.assertIn("-echo", during)
        self.assertIn("icanon", during, "the line is still edited as usual")
        self.assertIn("isig", during, "Ctrl+C still ends the viewer")
        self.type(PASSWORD, enter=True)
        self.wait_for("Press a key to continue")
        self.assertNotIn(PASSWORD, self.screen())
        self.type(" ")
        time.sleep(0.5)
        self.tmux("send-keys", "-t", "k", "Escape", "Escape")
        code, after = self.ended()
        server.join()
        self.assertIsNone(server.error)
        self.assertEqual(code, 0)
        self.assertIn("echo", after)
        self.assertEqual({f for f in after if f.lstrip("-") in ("echo", "icanon", "isig")},
                         {f for f in before if f.lstrip("-") in ("echo", "icanon", "isig")})
        self.assertEqual(server.key_events, [], "typed-ahead keys reached the server")
        reference = expected_response(PASSWORD.encode())
        if reference is not None:
            self.assertEqual(server.response, reference, "the password as typed, alone")

    def test_ctrl_c_at_the_prompt_gives_the_echo_back(self):
        server = ScriptedServer(security=2, challenge=CHALLENGE, result=0)
        self.start(["/PASSWORD"])
        self.answer_prompts(server.port)
        self.wait_for("VNC password: ")
        self.assertIn("-echo", self.modes_now())
        self.type("half a pass")
        self.tmux("send-keys", "-t", "k", "C-c")
        code, after = self.ended()
        self.assertEqual(code, -2, "ended by SIGINT")
        self.assertIn("echo", after)
        self.assertIn("icanon", after)
        self.assertIsNone(server.response, "nothing was answered")
        server.listener.close()


if __name__ == "__main__":
    unittest.main()
