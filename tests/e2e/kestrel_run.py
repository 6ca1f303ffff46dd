"""Runs the kestrel executable headless as a person would: answers the three
prompts, waits for the 15-second wait's line and presses a key to end it,
then types the given keys, and collects what it wrote and its exit code."""
import os
import select
import subprocess
import tempfile
import time


def kestrel_binary():
    path = os.environ.get("KESTREL_BIN")
    if not path:
        raise RuntimeError("KESTREL_BIN is not set")
    return path


class Run:
    def __init__(self, port, args=(), keys=b"", snapshot=True, host=b"127.0.0.1",
                 wait_key=b" ", timeout=20, after_keys_close_stdin=True, env=None,
                 key_delay=0.2, prompts=True, binary=None, password=None):
        """`key_delay`: seconds between the key that ends the wait and `keys`,
        time for a real server's first picture to arrive. `prompts`: type the
        answers to the three prompts (False when `args` name the server).
        `binary`: the executable, if not KESTREL_BIN. `password`: the line
        typed once the viewer asks "VNC password: " (None: not waited for)."""
        self.tmp = tempfile.mkdtemp(prefix="kestrel-e2e-")
        self.snapshot = os.path.join(self.tmp, "screen.png") if snapshot else None
        environment = dict(os.environ, KESTREL_VIDEO="headless")
        environment.pop("KESTREL", None)  # the user's own switches play no part
        if self.snapshot:
            environment["KESTREL_SNAPSHOT"] = self.snapshot
        environment.update(env or {})
        self.proc = subprocess.Popen([binary or kestrel_binary(), *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=environment)
        self.stdout = b""
        self.stderr = b""
        self.ended_at = None
        self.peak_rss_kib = 0  # the largest resident set seen (VmHWM) while it ran
        if prompts:
            try:
                self.proc.stdin.write(host + b"\n" + str(port).encode() + b"\n0\n")
                self.proc.stdin.flush()
            except BrokenPipeError:
                pass  # it ended before its first prompt
        deadline = time.monotonic() + timeout
        if password is not None:
            self._read_until(b"VNC password: ", deadline)
            if b"VNC password: " in self.stdout:
                self.proc.stdin.write(password + b"\n")
                self.proc.stdin.flush()
        self._read_until(b"Press a key to continue", deadline)
        if b"Press a key to continue" in self.stdout and wait_key is not None:
            self.proc.stdin.write(wait_key)
            self.proc.stdin.flush()
            self._read_until(None, time.monotonic() + key_delay)
            if keys:
                self.proc.stdin.write(keys)
                self.proc.stdin.flush()
        if after_keys_close_stdin:
            self._close_stdin()
        self._read_until(None, deadline)
        try:
            self.code = self.proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            self.code = None
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()
        if not self.proc.stdin.closed:
            self._close_stdin()

    def _close_stdin(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass  # it ended without reading what was typed

    def _sample_rss(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        self.peak_rss_kib = max(self.peak_rss_kib, int(line.split()[1]))
        except (OSError, ValueError):
            pass

    def _read_until(self, marker, deadline):
        streams = [self.proc.stdout, self.proc.stderr]
        while streams and time.monotonic() < deadline:
            self._sample_rss()
            if marker is not None and marker in self.stdout:
                return
            ready, _, _ = select.select(streams, [], [], 0.05)
            for s in ready:
                chunk = os.read(s.fileno(), 65536)
                if not chunk:
                    streams.remove(s)
                    if not streams:
                        self.ended_at = time.monotonic()
                elif s is self.proc.stdout:
                    self.stdout += chunk
                else:
                    self.stderr += chunk

    def lines(self):
        return self.stdout.decode("utf-8", "replace").splitlines()
