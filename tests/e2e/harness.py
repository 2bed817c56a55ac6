"""Starts the real program against the fixture service for end-to-end tests.

Tests wait for states they can observe (a window, a geometry, a result a
page posted), each wait bounded by the common DEADLINE, never for a time:
x11.wait_until polls anything the test can look at; service.wait_result and
wait_request wait for what pages post and fetch; pages wait with when() and
until() (see the fixture service)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "fixtures"))
sys.path.insert(0, str(HERE))

import x11  # noqa: E402
from service import BUILD, DEADLINE, WIDGET_SCRIPT, Service, fixture_port  # noqa: E402

PORT = fixture_port(BUILD)
SCREENSHOTS = ROOT / "out" / "screenshots"


def binary(variant=None):
    """The executable of a test build by name, or at a path (Path) of its own."""
    if isinstance(variant, Path):
        return variant
    return BUILD / "variants" / variant / "veltora" if variant else BUILD / "veltora"


class Program:
    """One run of the program with a profile (home folder) of its own."""

    def __init__(self, home, variant=None, args=(), env=None):
        self.home = Path(home)
        e = dict(os.environ)
        e.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "NO_AT_BRIDGE": "1",
        })
        e.update(env or {})
        # Relative paths a page opens resolve in the profile's folder.
        self.proc = subprocess.Popen([str(binary(variant)), *args], env=e, cwd=str(self.home),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self._out = None

    @property
    def pid(self):
        return self.proc.pid

    def window(self, title, timeout=None):
        """The program's mapped window with this title, waiting for it."""
        return x11.wait_until(
            lambda: next((w for w in x11.windows_of(self.pid) if x11.title(w) == title), None),
            timeout, "a window titled %r" % title)

    def wait(self, timeout=DEADLINE):
        """Waits for the process to end; returns (exit code, stdout, stderr)."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise AssertionError("the program did not end; stderr:\n" + err)
        return self.proc.returncode, out, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


class ProgramTest(unittest.TestCase):
    """A fixture service for the class; a fresh profile and clean records per test."""

    @classmethod
    def setUpClass(cls):
        # Fails at once, naming the port, when something else holds it.
        cls.service = Service(PORT).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        self.service.reset()
        self.home = tempfile.mkdtemp(prefix="veltora-home-")
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.kill()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, variant=None, args=(), env=None):
        p = Program(self.home, variant, args, env)
        self.programs.append(p)
        return p

    def close_desk(self, program):
        x11.request_close(program.window("Veltora"))
        code, _, err = program.wait()
        self.assertEqual(code, 0, err)

    def with_watcher(self):
        """A test StatusNotifierWatcher for the rest of this test."""
        import sni
        watcher = sni.Watcher().start()
        self.addCleanup(watcher.stop)
        return watcher

    def private_bus(self):
        """The address of a session bus of its own for the rest of this test:
        a program started on it does not hand over to the test's others."""
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)

        def stop():
            daemon.kill()
            daemon.communicate()
        self.addCleanup(stop)
        address = daemon.stdout.readline().strip()
        self.assertTrue(address, "dbus-daemon gave no address")
        return address

    def screenshot(self, name):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        x11.screenshot(SCREENSHOTS / name)
