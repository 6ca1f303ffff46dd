"""Runs the kestrel executable headless as a person would: it answers the three
prompts (host, port, and 0), and presses a key when the 15-second wait's line
appears. `Run` does one whole session and collects what the viewer wrote and
its exit code; `Kestrel` starts the viewer and reads its output beside the
caller, noting when the wait's line came and when the key went."""
import os
import select
import subprocess
import threading
import time

from kestrel_testkit import scratch
from kestrel_testkit.processes import Processes, status_kib

WAIT_LINE = b"Press a key to continue, or wait 15 seconds..."


def kestrel_binary(fallback=None):
    """The executable named by KESTREL_BIN, else `fallback`."""
    path = os.environ.get("KESTREL_BIN") or fallback
    if not path:
        raise RuntimeError("KESTREL_BIN is not set")
    return path


def environment(snapshot=None, env=None):
    """The viewer's environment: headless, a PNG snapshot at the end only if
    `snapshot` names a file, and `env` over that."""
    out = dict(os.environ, KESTREL_VIDEO="headless")
    out.pop("KESTREL", None)  # the user's own switches play no part
    out.pop("KESTREL_SNAPSHOT", None)
    if snapshot:
        out["KESTREL_SNAPSHOT"] = snapshot
    out.update(env or {})
    return out


def read_streams(proc, deadline, enough):
    """What `proc` writes on its standard output and error, as (stream, chunk,
    streams still open) as it comes, until `enough()` holds (asked before
    each look), both have ended or the deadline passes; an empty chunk says
    that its stream has ended."""
    streams = [proc.stdout, proc.stderr]
    while streams and time.monotonic() < deadline and not enough():
        ready, _, _ = select.select(streams, [], [], 0.05)
        for s in ready:
            chunk = os.read(s.fileno(), 65536)
            if not chunk:
                streams.remove(s)
            yield s, chunk, len(streams)


def end_the_wait(proc, timeout=20):
    """Presses a key on the keyboard (standard input) of a viewer started by
    the caller with pipes, once its 15-second wait has begun; what it wrote
    until then is read and dropped."""
    out = b""
    deadline = time.monotonic() + timeout
    while WAIT_LINE not in out and time.monotonic() < deadline:
        if select.select([proc.stdout], [], [], 0.1)[0]:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
    if WAIT_LINE not in out:
        raise AssertionError("no wait line: %r" % out)
    proc.stdin.write(b" ")
    proc.stdin.flush()


def prompt_answers(port, host=b"127.0.0.1"):
    return host + b"\n" + str(port).encode() + b"\n0\n"


class Run:
    def __init__(self, port, args=(), keys=b"", snapshot=True, host=b"127.0.0.1",
                 wait_key=b" ", timeout=20, after_keys_close_stdin=True, env=None,
                 key_delay=0.2, prompts=True, binary=None, password=None):
        """`key_delay`: seconds between the key that ends the wait and `keys`,
        time for a real server's first picture to arrive. `prompts`: type the
        answers to the three prompts (False when `args` name the server).
        `binary`: the executable, if not KESTREL_BIN. `password`: the line
        typed once the viewer asks "VNC password: " (None: not waited for).
        The run's folder `tmp`, the snapshot in it, stays for the caller to
        read until the test process ends."""
        self.tmp = scratch.folder("kestrel-e2e-")
        self.snapshot = os.path.join(self.tmp, "screen.png") if snapshot else None
        self.proc = subprocess.Popen([binary or kestrel_binary(), *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=environment(self.snapshot, env))
        self.stdout = b""
        self.stderr = b""
        self.ended_at = None
        self.peak_rss_kib = 0  # the largest resident set seen (VmHWM) while it ran
        if prompts:
            try:
                self.proc.stdin.write(prompt_answers(port, host))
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
            self.peak_rss_kib = max(self.peak_rss_kib, status_kib(self.proc.pid, "VmHWM"))
        except (OSError, ValueError, KeyError):
            pass

    def _read_until(self, marker, deadline):
        def enough():
            self._sample_rss()
            return marker is not None and marker in self.stdout

        for s, chunk, still_open in read_streams(self.proc, deadline, enough):
            if not chunk:
                if not still_open:
                    self.ended_at = time.monotonic()
            elif s is self.proc.stdout:
                self.stdout += chunk
            else:
                self.stderr += chunk

    def lines(self):
        return self.stdout.decode("utf-8", "replace").splitlines()


class Kestrel:
    """The viewer running beside the caller, standard error mixed into its
    output, started in `processes` (a group of its own unless given) so that
    the group's stop_all ends it should the caller not."""

    def __init__(self, port, args=(), snapshot=None, env=None, press_key=True, binary=None,
                 processes=None):
        self.output = bytearray()
        self.wait_line_time = None
        self.key_time = None
        self.press_key = press_key
        self.line_seen = threading.Event()
        self.processes = processes or Processes(grace=2.0)
        self.proc = self.processes.spawn([binary or kestrel_binary(), *args], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         env=environment(snapshot, env))
        self.pid = self.proc.pid
        self.proc.stdin.write(prompt_answers(port))
        self.proc.stdin.flush()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            self.output += chunk
            if self.wait_line_time is None and WAIT_LINE in self.output:
                self.wait_line_time = now
                if self.press_key:
                    # Noted as the key is typed: the viewer may act on it
                    # before the write returns.
                    self.key_time = time.monotonic()
                    self.key(b" ")
                self.line_seen.set()

    def key(self, data):
        """Types bytes on the viewer's keyboard (its standard input)."""
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def wait_time(self):
        """The time spent in the 15-second wait: from its line to the key."""
        return self.key_time - self.wait_line_time

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def end(self):
        self.processes.stop(self.proc)
        self.reader.join(2)
