"""End to end: the Debian packages, unpacked into a scratch root with dpkg -x
as an installation would lay them out, and the viewer run from there:
--version, --help, a headless session against a scripted server on 127.0.0.1,
and a window under Xvfb, which needs the module from the other package.

The packages come from KESTREL_DEB_DIR (scripts/package), or are made from
the build tree with cpack when KESTREL_CPACK_CONFIG names its CPackConfig.cmake."""
import glob
import os
import shutil
import subprocess
import unittest

from kestrel_testkit import scratch, xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import listen_high_port, rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run

PICTURE = update(rect(0, 0, 4, 1, 0) + bytes([255, 255, 255, 255]))


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def needed_libraries(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                         check=True).stdout
    return [line.split("[")[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scratch.folder("kestrel-package-")
        folder = os.environ.get("KESTREL_DEB_DIR")
        if not folder:
            config = os.environ.get("KESTREL_CPACK_CONFIG")
            if not config:
                raise unittest.SkipTest("neither KESTREL_DEB_DIR nor KESTREL_CPACK_CONFIG is set")
            folder = os.path.join(cls.work, "debs")
            made = subprocess.run(["cpack", "--config", config, "-B", folder],
                                  capture_output=True, text=True, timeout=300)
            if made.returncode != 0:
                raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.program = glob.glob(os.path.join(folder, "kestrel_*.deb"))
        cls.window = glob.glob(os.path.join(folder, "kestrel-window_*.deb"))
        cls.root = os.path.join(cls.work, "root")
        for deb in cls.program + cls.window:
            subprocess.run(["dpkg", "-x", deb, cls.root], check=True)
        cls.kestrel = os.path.join(cls.root, "usr", "bin", "kestrel")
        cls.module = os.path.join(cls.root, "usr", "lib", "kestrel", "kestrel_window_sdl.so")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_installed(self, args):
        env = dict(os.environ)
        env.pop("KESTREL", None)
        return subprocess.run([self.kestrel, *args], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, env=env, timeout=10)

    def test_the_program_package_is_headless_and_recommends_the_window(self):
        self.assertEqual(len(self.program), 1, self.program)
        deb = self.program[0]
        self.assertEqual(field(deb, "Package"), "kestrel")
        depends = field(deb, "Depends")
        self.assertIn("libpng16-16", depends)  # from dpkg-shlibdeps
        for library in ("sdl", "libx11", "libxext", "wayland"):
            self.assertNotIn(library, depends.lower())
        for library in needed_libraries(self.kestrel):
            self.assertFalse(library.startswith(("libSDL", "libX", "libwayland")), library)
        self.assertEqual(field(deb, "Recommends"), "kestrel-window")
        for path in ("usr/share/man/man1/kestrel.1.gz", "usr/share/doc/kestrel/README.md",
                     "usr/share/doc/kestrel/LICENSE", "usr/share/doc/kestrel/copyright",
                     "usr/share/doc/kestrel/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)

    def test_the_window_package_holds_the_module_and_depends_on_the_program(self):
        if not self.window:
            self.skipTest("built without SDL2: no window package")
        deb = self.window[0]
        self.assertEqual(field(deb, "Package"), "kestrel-window")
        depends = field(deb, "Depends")
        self.assertIn("kestrel (= %s)" % field(self.program[0], "Version"), depends)
        self.assertIn("libsdl2", depends)
        self.assertTrue(os.path.isfile(self.module))
        self.assertTrue(os.path.isfile(os.path.join(self.root,
                                                    "usr/share/doc/kestrel-window/copyright")))

    def test_version_and_help_from_the_installed_program(self):
        done = self.run_installed(["--version"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"\Akestrel 0\.1\nBuilt with ")
        done = self.run_installed(["--help"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("Usage: kestrel "))
        self.assertIn("Exit codes:", done.stdout)

    def test_a_headless_session_from_the_installed_program(self):
        server = ScriptedServer(after_request=PICTURE, listener=listen_high_port())
        run = Run(server.port, args=[f"127.0.0.1::{server.port}"], prompts=False,
                  binary=self.kestrel)
        server.join()
        self.assertIsNone(server.error)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn(f"VNC port: {server.port}", run.lines())
        self.assertIn("Server disconnected!", run.lines())
        _, _, rows = read_png(run.snapshot)
        self.assertEqual(rows[0][:4], [(255, 255, 255)] * 4)

    def test_a_window_opens_with_the_module_from_lib_kestrel(self):
        if not self.window:
            self.skipTest("built without SDL2: no window package")
        if not shutil.which("Xvfb"):
            self.skipTest("no Xvfb")
        processes = Processes()
        self.addCleanup(processes.stop_all)
        xvfb, display = xservers.start_with_displayfd(
            processes, "Xvfb", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
        xservers.check_no_tcp(xvfb, "Xvfb")
        server = ScriptedServer(after_request=PICTURE)
        run = Run(server.port, args=[f"127.0.0.1::{server.port}"], prompts=False,
                  binary=self.kestrel, env={"KESTREL_VIDEO": "window", "DISPLAY": display})
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertNotIn(b"no window", run.stderr)
        self.assertNotIn(b"window module", run.stderr)
        _, _, rows = read_png(run.snapshot)
        self.assertEqual(rows[0][:4], [(255, 255, 255)] * 4)


if __name__ == "__main__":
    unittest.main()
