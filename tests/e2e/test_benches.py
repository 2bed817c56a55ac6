"""The benchmarks reach their pages on this build (whatever its fixture
port), with small counts; and a program that cannot reach its page fails a
bench at once."""

import os
import subprocess
import sys
import unittest

from harness import BUILD, ROOT, Service, fixture_port

# Small counts, yet enough calls for the page's clock, which WebKit
# coarsens, to see them.
SMALL = {"BENCH_WINDOWS": "5", "BENCH_CALLS": "500"}


class Benches(unittest.TestCase):
    def run_bench(self, name, **env):
        return subprocess.run([sys.executable, str(ROOT / "bench" / name)],
                              env=dict(os.environ, **dict(SMALL, **env)), capture_output=True,
                              text=True, timeout=600)

    def test_benches_print_their_figures(self):
        # Each reads the build's port; their pages report figures.
        for name, figure in (("osctl.py", "ratio os_list_windows / reference"),
                             ("bridge.py", "ratio veltora / raw")):
            with self.subTest(name):
                run = self.run_bench(name)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(figure, run.stdout)

    def test_a_count_of_no_calls_is_refused(self):
        # No figure to divide by: refused before anything starts.
        for count in ("0", "-3", "many"):
            with self.subTest(count):
                run = self.run_bench("bridge.py", BENCH_CALLS=count)
                self.assertNotEqual(run.returncode, 0, run.stdout)
                self.assertEqual(run.stderr.strip(),
                                 "BENCH_CALLS must be a whole number above zero")

    def test_a_page_never_asked_for_fails_at_once(self):
        service = Service(fixture_port(BUILD)).start()
        try:
            # A program that ends without asking is told as soon as it ends;
            # one that keeps running without asking, at the deadline.
            for argv, timeout, told in ((["true"], 600, "ended with code 0"),
                                        (["sleep", "600"], 1, "still running")):
                with self.subTest(argv[0]):
                    proc = subprocess.Popen(argv)
                    try:
                        with self.assertRaisesRegex(RuntimeError,
                                                    "did not ask for http://.*/app .*" + told):
                            service.wait_page(proc, timeout=timeout)
                    finally:
                        proc.kill()
                        proc.wait()
        finally:
            service.stop()


if __name__ == "__main__":
    unittest.main()
