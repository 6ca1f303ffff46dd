"""VNC authentication end to end: the kestrel executable against a scripted
server on 127.0.0.1 that asks for a password. The response on the wire is
checked against DES computed by openssl (its legacy provider), each result
value against the viewer's lines and exit code, and the vncpasswd file
written by tigervncpasswd or tightvncpasswd against the prompt it replaces."""
import os
import shutil
import subprocess
import unittest

from kestrel_testkit import scratch
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run

CHALLENGE = bytes.fromhex("5a1c0e93f4b27d6601c8e3a95b47d20f")
PASSWORD = b"s3cret!x"
ACCEPTED = "Server accepted the password. Continuing..."


def reversed_bits(byte):
    return int("{:08b}".format(byte)[::-1], 2)


def openssl_des_ecb(key, data):
    """DES-ECB by openssl, or None when it has no DES (no legacy provider)."""
    try:
        out = subprocess.run(["openssl", "enc", "-des-ecb", "-nopad", "-K", key.hex(),
                              "-provider", "legacy", "-provider", "default"],
                             input=data, capture_output=True, timeout=10)
    except FileNotFoundError:
        return None
    return out.stdout if out.returncode == 0 and len(out.stdout) == len(data) else None


def expected_response(password, challenge=CHALLENGE):
    key = bytes(reversed_bits(b) for b in password[:8].ljust(8, b"\0"))
    return openssl_des_ecb(key, challenge)


def vncpasswd_tool():
    for tool in ("tigervncpasswd", "tightvncpasswd"):
        if shutil.which(tool):
            return tool
    return None


def require(what, present):
    if not present:
        if os.environ.get("CI") == "true":
            raise AssertionError(what + " is missing (scripts/packages.sh lists the packages)")
        raise unittest.SkipTest(what + " is missing")


class ScriptedPassword(unittest.TestCase):
    def setUp(self):
        require("DES in openssl", expected_response(b"x") is not None)

    def session(self, result=0, password=PASSWORD, args=("/PASSWORD",), env=None, **run_args):
        raw = update(rect(0, 0, 1, 1, 0) + b"\x22")
        server = ScriptedServer(security=2, challenge=CHALLENGE, result=result, after_request=raw)
        run = Run(server.port, args=list(args), password=password, env=env, **run_args)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        server.join()
        self.assertIsNone(server.error)
        if password:
            self.assertNotIn(password, run.stdout + run.stderr)
        return server, run

    def test_each_result_value(self):
        cases = ((0, 0, ACCEPTED),
                 (1, 1, "Authentication failed."),
                 (2, 1, "Authentication failed: too many attempts."),
                 (3, 1, "Authentication failed."),
                 (2**32 - 1, 1, "Authentication failed."))
        for result, code, line in cases:
            with self.subTest(result=result):
                server, run = self.session(result)
                self.assertEqual(run.code, code, run.stderr)
                self.assertEqual(server.response, expected_response(PASSWORD))
                lines = run.lines()
                at = lines.index("Sending version RFB 003.003 client message.")
                self.assertEqual(lines[at + 1:at + 3], ["The server asks for a password.",
                                                        "VNC password: "])
                if code == 0:
                    self.assertEqual(lines[at + 3], line)
                    self.assertIn("Host title: scripted", lines)
                else:
                    self.assertEqual(lines[-1], line)
                    # Closed with nothing sent after the response.
                    self.assertEqual(bytes(server.received), b"RFB 003.003\n" + server.response)

    def test_empty_and_weak_key_passwords_are_answered(self):
        for password in (b"", b"xxxxpppp", b"\xc3\xa4\xc3\xb6 raw UTF-8 bytes, cut at eight"):
            with self.subTest(password=password):
                server, run = self.session(0, password)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(server.response, expected_response(password))

    def test_the_password_file_answers_without_a_prompt(self):
        tool = vncpasswd_tool()
        require("tigervncpasswd or tightvncpasswd", tool)
        folder = scratch.folder("kestrel-passwd-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "passwd")
        with open(path, "wb") as f:
            subprocess.run([tool, "-f"], input=PASSWORD + b"\n", stdout=f, check=True, timeout=10)
        # Readable by others it still answers, after one line of warning.
        for args, mode in (([], 0o600), (["/DEBUG"], 0o600), ([], 0o644)):
            with self.subTest(args=args, mode=oct(mode)):
                os.chmod(path, mode)
                server, run = self.session(0, password=None, args=args,
                                           env={"KESTREL_PASSWD_FILE": path})
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(server.response, expected_response(PASSWORD))
                self.assertIn("The server asks for a password.", run.lines())
                self.assertNotIn("VNC password: ", run.stdout.decode())
                self.assertNotIn(PASSWORD, run.stdout + run.stderr)
                warnings = [line for line in run.stderr.decode().splitlines()
                            if "can be read by others" in line]
                self.assertEqual(warnings, [] if mode == 0o600 else [
                    "kestrel: warning: the password file %s can be read by others "
                    "(mode 0644): chmod 600 it" % path])

    def test_an_unusable_password_file_ends_before_anything_else(self):
        folder = scratch.folder("kestrel-passwd-")
        self.addCleanup(shutil.rmtree, folder, True)
        short = os.path.join(folder, "short")
        with open(short, "wb") as f:
            f.write(b"1234567")
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)  # no writer: an open that waited for one would never end
        for path, says in ((os.path.join(folder, "missing"), "cannot read the password file"),
                           (folder, "cannot read the password file"),
                           (fifo, "is not a regular file"),
                           (short, "is too short")):
            with self.subTest(path=path):
                server = ScriptedServer(security=2, challenge=CHALLENGE)
                run = Run(server.port, env={"KESTREL_PASSWD_FILE": path}, wait_key=None,
                          snapshot=False, timeout=5)
                server.listener.close()
                self.addCleanup(shutil.rmtree, run.tmp, True)
                self.assertEqual(run.code, 1)
                self.assertEqual(run.stdout, b"", "no banner, no prompt, no connection")
                errors = run.stderr.decode().splitlines()
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(says, errors[0])
                self.assertIn(path, errors[0])

    def test_without_the_switch_the_refusal_ends_with_the_hint_and_exit_code_1(self):
        server = ScriptedServer(security=2)
        run = Run(server.port, wait_key=None)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        server.join()
        self.assertEqual(run.code, 1, run.stderr)
        lines = run.lines()
        at = lines.index("The server requires authentication. "
                         "Unfortunately, this is not supported yet.")
        self.assertEqual(lines[at + 1:at + 3], ["Exiting to DOS.", ""])
        self.assertEqual(lines[at + 4:],
                         ["Run kestrel with /PASSWORD to give the server's password."])
        self.assertEqual(bytes(server.received), b"RFB 003.003\n")


if __name__ == "__main__":
    unittest.main()
