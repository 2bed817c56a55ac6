"""Start-up benchmark: time from exec until the fixture service sees /app,
and the memory (PSS) of the whole process tree once both pages have loaded.

Measured side by side in one run for: veltora, a bare WebKitGTK program with
two web views on the same two pages, Chromium's app mode on both pages (two
app windows of one browser: the second start hands its page to the first
browser and leaves) and Chromium's app mode on the desk page alone; veltora also in the build that
keeps WebKit's own compositing whatever the machine, so that what turning
it off gives shows in the same run. Then the processor time of veltora's
whole tree over 10 s with the widget's chat open and its loader's shimmer
running (the gateway holds the answer), compositing as the machine has it
and forced on. Prints medians and ratios. Run under X (bench/run.sh does
it)."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
from service import Service, fixture_port  # noqa: E402

BUILD = ROOT / "build"
ON = BUILD / "variants" / "engine_compositing" / "veltora"
PORT = fixture_port(BUILD)
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
LOADED = "addEventListener('load', () => report('%s', '1'));"


def tree(pid):
    """pid and all its descendants."""
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        try:
            children = Path("/proc/%d/task/%d/children" % (p, p)).read_text().split()
        except OSError:
            children = []
        todo.extend(int(c) for c in children)
    return pids


def kill_tree(proc):
    """Kills the process and its descendants, and reaps it."""
    for p in reversed(tree(proc.pid)):
        try:
            os.kill(p, 9)
        except OSError:
            pass
    proc.wait()


def pss_kib(pid):
    """PSS of the tree, and its anonymous and shared-memory part: the part
    that other programs mapping the same libraries do not change."""
    total, private = 0, 0
    for p in tree(pid):
        try:
            for line in Path("/proc/%d/smaps_rollup" % p).read_text().splitlines():
                key, _, value = line.partition(":")
                if key == "Pss":
                    total += int(value.split()[0])
                elif key in ("Pss_Anon", "Pss_Shmem"):
                    private += int(value.split()[0])
        except OSError:
            pass
    return total, private


CPU_SECONDS = 10.0
# The widget opens its chat and sends a message; the gateway holds the
# answer, so the loader and its shimmer stay.
SHIMMER = """
until(() => window.OrrabotWidget && document.getElementById('orrabot-helm'), Boolean).then(() => {
  OrrabotWidget.open();
  OrrabotWidget.send('Bonjour');
  return until(() => document.querySelector('.ow-shimmer-text'), Boolean);
}).then(found => report('widget-loaded', found ? '1' : ''));
"""


def cpu_ticks(pid):
    """User and system clock ticks of the tree's live processes."""
    total = 0
    for p in tree(pid):
        try:
            fields = Path("/proc/%d/stat" % p).read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total


def cpu_over(pid):
    before = cpu_ticks(pid)
    time.sleep(CPU_SECONDS)
    return (cpu_ticks(pid) - before) / os.sysconf("SC_CLK_TCK")


def measure(service, argvs, loaded_names, env, probe=pss_kib, settle=1.0, widget_script=None,
            config=None):
    """argvs: the program, then any command that hands it a further page
    once the first page has been asked for (run to its end, not measured).
    Returns the start time and what probe finds in the settled tree."""
    service.reset()
    service.configure(desk_script=LOADED % "desk-loaded",
                      widget_script=widget_script or LOADED % "widget-loaded", **(config or {}))
    argv = argvs[0]
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        service.wait_page(proc)
        request = service.wait_request("/app")
        first = request["time"] - (time.time() - (time.monotonic() - start))
        for more in argvs[1:]:
            subprocess.run(more, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
        for name in loaded_names:
            if not service.wait_result(name, timeout=60):
                raise RuntimeError("%s never loaded in %s" % (name, argv[0]))
        time.sleep(settle)  # let the processes settle
        memory = probe(proc.pid)
    finally:
        kill_tree(proc)
    return first, memory


def main():
    service = Service(PORT).start()
    origin = service.origin
    widget = origin + "/assets/borvak/orrabot-shell.html?t=%d" % int(time.time())
    chromium = shutil.which("chromium")

    def app_mode(url):
        return [chromium, "--app=" + url, "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-sync", "--disable-background-networking",
                "--disable-component-update", "--user-data-dir=" + home]

    subjects = {
        "veltora": lambda: [[str(BUILD / "veltora")]],
        "veltora, compositing on": lambda: [[str(ON)]],
        "bare WebKitGTK (2 views)": lambda: [[str(BUILD / "bench" / "bare_two_views"),
                                              origin + "/app", widget]],
        "Chromium app mode, 2 pages": lambda: [app_mode(origin + "/app"), app_mode(widget)],
        "Chromium app mode, desk": lambda: [app_mode(origin + "/app")],
    }
    loaded = {"veltora": ["desk-loaded", "widget-loaded"],
              "veltora, compositing on": ["desk-loaded", "widget-loaded"],
              "bare WebKitGTK (2 views)": ["desk-loaded", "widget-loaded"],
              "Chromium app mode, 2 pages": ["desk-loaded", "widget-loaded"],
              "Chromium app mode, desk": ["desk-loaded"]}
    results = {name: ([], [], []) for name in subjects}
    gateway = subprocess.Popen([sys.executable, str(ROOT / "tests" / "fixtures" / "gateway.py"),
                                "--port", "0"], stdout=subprocess.PIPE, text=True)
    gateway_url = "http://127.0.0.1:%d" % int(gateway.stdout.readline().split()[-1])
    cpu = {"veltora": [], "veltora, compositing on": []}
    for run in range(RUNS):
        for name, argv in subjects.items():
            if name.startswith("Chromium") and not chromium:
                continue
            global home
            home = tempfile.mkdtemp(prefix="veltora-bench-")
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data",
                       XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config",
                       NO_AT_BRIDGE="1")
            try:
                t, m = measure(service, argv(), loaded[name], env)
            finally:
                shutil.rmtree(home, ignore_errors=True)
            results[name][0].append(t)
            results[name][1].append(m[0])
            results[name][2].append(m[1])
        for name in cpu:
            home = tempfile.mkdtemp(prefix="veltora-bench-")
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data",
                       XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config",
                       NO_AT_BRIDGE="1")
            hold = json.dumps({"path": "/api/chat", "responses": [
                {"json": {"response": "ok"}, "wait": "never-%d" % run}] * 2}).encode()
            urllib.request.urlopen(urllib.request.Request(
                gateway_url + "/__control/reset", data=b"{}", method="POST")).close()
            urllib.request.urlopen(urllib.request.Request(
                gateway_url + "/__control/script", data=hold, method="POST")).close()
            try:
                _, c = measure(service, subjects[name](), ["desk-loaded", "widget-loaded"], env,
                               probe=cpu_over, widget_script=SHIMMER,
                               config={"shell_widget": {"gateway": gateway_url, "key": ""}})
            finally:
                shutil.rmtree(home, ignore_errors=True)
            cpu[name].append(c)
    gateway.kill()
    service.stop()

    base_t = statistics.median(results["veltora"][0])
    base_m = statistics.median(results["veltora"][1])
    print("start-up (median of %d runs): exec -> fixture sees /app; memory: PSS of the "
          "process tree once the pages have loaded" % RUNS)
    print("%-28s %10s %10s %10s %10s %12s" % ("program", "start ms", "ratio", "PSS MiB",
                                             "anon MiB", "veltora -"))
    for name, (times, mems, private) in results.items():
        if not times:
            continue
        t, m = statistics.median(times), statistics.median(mems)
        print("%-28s %10.0f %10.2f %10.1f %10.1f %12.1f" % (
            name, t * 1000, base_t / t, m / 1024, statistics.median(private) / 1024,
            (base_m - m) / 1024))
    print("ratio = veltora's start time / the program's; anon = the anonymous and shared-memory "
          "part of the PSS; 'veltora -' = veltora's PSS minus the program's, in MiB")
    off, on = (statistics.median(cpu[n]) for n in ("veltora", "veltora, compositing on"))
    print("processor time of the tree over %.0f s, widget open with its shimmer (median of %d): "
          "veltora %.2f s, compositing on %.2f s, ratio %.2f" % (CPU_SECONDS, RUNS, off, on,
                                                                 off / on if on else 0))


home = ""
if __name__ == "__main__":
    main()
