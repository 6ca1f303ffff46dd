"""Starting the viewers and the servers the measurements use, reading what the
kernel says of a process (CPU time, peak memory), and ending every process
started here by its own id."""
import os
import signal
import subprocess
import threading
import time

WAIT_LINE = b"Press a key to continue, or wait 15 seconds..."

_started = []  # every process started here, ended by stop_all()


def start(argv, **kwargs):
    proc = subprocess.Popen(argv, **kwargs)
    _started.append(proc)
    return proc


def end(proc, grace=2.0):
    """Ends one process started here: SIGTERM, then SIGKILL after `grace`."""
    if proc.poll() is None:
        try:
            proc.send_signal(signal.SIGTERM)
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
        except ProcessLookupError:
            pass
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream:
            try:
                stream.close()
            except OSError:
                pass


def stop_all():
    while _started:
        end(_started.pop())


def cpu_seconds(pid):
    """CPU time of a process, all its threads, in seconds: the scheduler's
    own count in nanoseconds (/proc/PID/task/*/schedstat), finer than the
    10 ms ticks of /proc/PID/stat."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that has just ended
    return total / 1e9


def status_kib(pid, key):
    """A line of /proc/PID/status in KiB (VmHWM: peak resident set, VmRSS)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def kestrel_binary():
    path = os.environ.get("KESTREL_BIN")
    if path:
        return path
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(here, "..", "..", "build", "release", "app", "kestrel")


class Kestrel:
    """The kestrel executable, headless, as a person would run it: it answers
    the three prompts, and presses a key as soon as the 15-second wait's line
    appears, noting when the line came and when the key went."""

    def __init__(self, port, args=(), snapshot=None, env=None, press_key=True, binary=None):
        environment = dict(os.environ, KESTREL_VIDEO="headless")
        environment.pop("KESTREL_SNAPSHOT", None)
        if snapshot:
            environment["KESTREL_SNAPSHOT"] = snapshot
        environment.update(env or {})
        self.output = bytearray()
        self.wait_line_time = None
        self.key_time = None
        self.press_key = press_key
        self.line_seen = threading.Event()
        self.proc = start([binary or kestrel_binary(), *args], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment)
        self.pid = self.proc.pid
        self.proc.stdin.write(b"127.0.0.1\n%d\n0\n" % port)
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
                    self.key(b" ")
                    self.key_time = time.monotonic()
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
        end(self.proc)
        self.reader.join(2)


def wait_until(condition, timeout, step=0.005):
    """Polls condition until it holds (True) or timeout seconds pass (False)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True
