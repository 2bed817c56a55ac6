"""Where the memory goes: starts veltora on the fixture service, waits until
both pages have loaded, and breaks the PSS of each process of its tree
down by kind, read from /proc/PID/smaps:

  code      executable file mappings (libraries and programs)
  file data other file mappings of libraries (read-only data, relocations)
  fonts     font files and font caches
  lib bss   anonymous mappings right after a library (its .bss)
  heap      the main malloc arena ([heap]) and glibc's per-thread arenas
  stacks    thread stacks ([stack] and anonymous areas below a guard page)
  shared    shared memory (memfd, /dev/shm, SysV): pixels handed between
            processes
  other anon  every other anonymous mapping: the JavaScript heap and
            WebKit's own allocator in the web process, large malloc blocks

and lists per process the thread count, the glibc arenas with their
resident size and the files with the most PSS. File pages are shared with
every other program that maps the same libraries, so on a busy machine the
anonymous and shared-memory part is the steadier figure.
Run under X (tests/e2e/run-under-x.sh python3 bench/memory.py)."""

import os
import re
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from startup import BUILD, PORT, Service, measure, tree  # noqa: E402

ARENA = 64 * 1024 * 1024  # glibc's HEAP_MAX_SIZE on 64-bit
TOP = int(os.environ.get("BENCH_TOP", "10"))
KINDS = ["code", "file data", "fonts", "lib bss", "heap", "stacks", "shared", "other anon"]


def mappings(pid):
    """(start, end, perms, path, {field: kB}) for each mapping of pid."""
    out, current = [], None
    head = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")
    for line in Path("/proc/%d/smaps" % pid).read_text().splitlines():
        m = head.match(line)
        if m:
            current = (int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4), {})
            out.append(current)
        elif current and ":" in line:
            key, _, value = line.partition(":")
            parts = value.split()
            if len(parts) == 2 and parts[1] == "kB":
                current[4][key] = int(parts[0])
    return out


def is_font(path):
    return bool(re.search(r"\.(ttf|otf|ttc|pcf|woff2?)$|fontconfig|\.cache-\d+$", path))


def classify(maps):
    """PSS in kB per kind, and the glibc arenas as (resident kB, PSS kB)."""
    kinds = dict.fromkeys(KINDS, 0)
    arenas = []
    previous = None
    for i, (start, end, perms, path, fields) in enumerate(maps):
        following = maps[i + 1] if i + 1 < len(maps) else None
        pss = fields.get("Pss", 0)
        anon = not path or path.startswith("[anon")
        if path == "[heap]":
            kind = "heap"
        elif path == "[stack]":
            kind = "stacks"
        elif path.startswith(("/memfd:", "/dev/shm", "/SYSV")) or "(deleted)" in path \
                or fields.get("Shared_Dirty", 0) and anon and perms.endswith("s"):
            kind = "shared"
        elif anon:
            if previous and previous[2] == "---p" and not previous[3] and \
                    previous[1] - previous[0] <= 64 * 1024 and perms.startswith("rw"):
                kind = "stacks"
            elif start % ARENA == 0 and perms.startswith("rw") and (
                    end - start == ARENA or following and following[2] == "---p"
                    and following[1] - start == ARENA):
                kind = "heap"
                arenas.append((fields.get("Rss", 0), pss))
            elif previous and previous[3].startswith("/") and previous[1] == start:
                kind = "lib bss"
            else:
                kind = "other anon"
        elif is_font(path):
            kind = "fonts"
        elif "x" in perms:
            kind = "code"
        else:
            kind = "file data"
        kinds[kind] += pss
        previous = (start, end, perms, path)
    return kinds, arenas


def rollup(pid):
    values = {}
    for line in Path("/proc/%d/smaps_rollup" % pid).read_text().splitlines()[1:]:
        key, _, value = line.partition(":")
        values[key] = int(value.split()[0])
    return values


def process_name(pid):
    try:
        return Path(os.readlink("/proc/%d/exe" % pid)).name
    except OSError:
        return Path("/proc/%d/comm" % pid).read_text().strip()


def snapshot(root):
    rows = []
    for pid in tree(root):
        try:
            maps = mappings(pid)
            roll = rollup(pid)
            threads = len(os.listdir("/proc/%d/task" % pid))
        except OSError:
            continue
        kinds, arenas = classify(maps)
        files = {}
        for _, _, _, path, fields in maps:
            if path.startswith("/"):
                files[path] = files.get(path, 0) + fields.get("Pss", 0)
        top = sorted(files.items(), key=lambda f: -f[1])[:TOP]
        rows.append((pid, process_name(pid), roll, kinds, arenas, threads, top))
    return rows


def main():
    service = Service(PORT).start()
    home = tempfile.mkdtemp(prefix="veltora-mem-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config",
               NO_AT_BRIDGE="1")
    try:
        _, rows = measure(service, [[str(BUILD / "veltora")]], ["desk-loaded", "widget-loaded"],
                          env, probe=snapshot, settle=float(os.environ.get("BENCH_SETTLE", "3")))
    finally:
        service.stop()
        shutil.rmtree(home, ignore_errors=True)
    mib = lambda kb: "%.1f" % (kb / 1024)  # noqa: E731
    print("%-22s %7s %7s %7s %7s %7s %7s" % ("process", "threads", "RSS", "PSS", "anon",
                                            "file", "shmem"))
    for pid, name, roll, _, _, threads, _ in rows:
        print("%-22s %7d %7s %7s %7s %7s %7s" % (
            name, threads, mib(roll["Rss"]), mib(roll["Pss"]), mib(roll.get("Pss_Anon", 0)),
            mib(roll.get("Pss_File", 0)), mib(roll.get("Pss_Shmem", 0))))
    print("total PSS %s MiB, of which anonymous and shared memory %s MiB (the rest, file "
          "pages, also depends on other programs mapping the same libraries)" % (
              mib(sum(r[2]["Pss"] for r in rows)),
              mib(sum(r[2].get("Pss_Anon", 0) + r[2].get("Pss_Shmem", 0) for r in rows))))
    print()
    print("PSS by kind, MiB")
    print("%-22s" % "process" + "".join("%11s" % k for k in KINDS))
    for pid, name, _, kinds, _, _, _ in rows:
        print("%-22s" % name + "".join("%11s" % mib(kinds[k]) for k in KINDS))
    print()
    for pid, name, _, _, arenas, threads, top in rows:
        resident = sum(a[0] for a in arenas)
        print("%s: %d threads, %d glibc thread arenas holding %s MiB resident" % (
            name, threads, len(arenas), mib(resident)))
        print("  files with the most PSS (MiB): " + ", ".join(
            "%s %s" % (Path(f).name, mib(kb)) for f, kb in top))


if __name__ == "__main__":
    main()
