"""The processes a test class or a measurement run starts, each ended by its
own process id, and what the kernel says of a process (peak memory, CPU time)."""
import ctypes
import os
import signal
import subprocess

from kestrel_testkit import scratch

_PR_SET_PDEATHSIG = 1
_prctl = ctypes.CDLL(None).prctl  # looked up before any fork


def _die_with_parent():
    # Should the test runner itself be killed, what it started goes with it.
    _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Processes:
    """The processes one test class or one run started, stopped by process
    id, newest first. Only start them from a thread that lives as long as
    they should: they are sent SIGTERM when the thread that started them ends."""

    def __init__(self, grace=5.0):
        self.started = []  # (name, Popen, log path or None)
        self.grace = grace  # seconds from SIGTERM to SIGKILL
        self._dir = None

    @property
    def dir(self):
        """A directory of this group's own for logs and files."""
        if self._dir is None:
            self._dir = scratch.folder("kestrel-servers-")
        return self._dir

    def spawn(self, argv, name=None, **popen_args):
        """subprocess.Popen(argv, **popen_args), remembered to be stopped."""
        proc = subprocess.Popen(argv, preexec_fn=_die_with_parent, **popen_args)
        self.started.append((name or os.path.basename(argv[0]), proc, None))
        return proc

    def start(self, name, argv, display=None, pass_fds=(), stdout=None, env=None):
        """A program with no standard input, its output in a log of `name`,
        DISPLAY only if `display` is given, and `env` over the environment."""
        log = os.path.join(self.dir, name + ".log")
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        if display is not None:
            environment["DISPLAY"] = display
        environment.update(env or {})
        with open(log, "ab") as out:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout or out,
                                    stderr=out, env=environment, pass_fds=pass_fds,
                                    preexec_fn=_die_with_parent)
        self.started.append((name, proc, log))
        return proc

    def log(self, name):
        for n, _, path in self.started:
            if n == name and path:
                with open(path, "rb") as f:
                    return f.read().decode("utf-8", "replace")
        return ""

    def stop(self, proc):
        """SIGTERM, then SIGKILL after the grace time; closes its pipes."""
        if proc.poll() is None:
            try:
                os.kill(proc.pid, signal.SIGTERM)
                proc.wait(self.grace)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
            except ProcessLookupError:
                pass
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream:
                try:
                    stream.close()
                except OSError:
                    pass

    def stop_all(self):
        while self.started:
            _, proc, _ = self.started.pop()
            self.stop(proc)


def status_kib(pid, key):
    """A line of /proc/PID/status in KiB (VmHWM: peak resident set, VmRSS)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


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
