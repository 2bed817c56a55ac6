"""The Debian package, made from this build folder for the fixture service:
what it holds, the validators and lintian on it, and its copy of the program
run from a temporary root (dpkg-deb -x). Where CI runs as root on a throwaway
machine (CI=true), also installed with apt-get, run, purged, and nothing of
it left."""

import configparser
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import sni
import x11
from harness import BUILD, ROOT, ProgramTest

IDENTIFIER = "net.veltoraco.desktop"
DEB = "veltora_1.0.19_amd64.deb"
MODULE = "usr/lib/veltora/web-extensions/libwebshell_extension.so"
DESKTOP_ENTRY = "usr/share/applications/%s.desktop" % IDENTIFIER
METAINFO = "usr/share/metainfo/%s.metainfo.xml" % IDENTIFIER
ICONS = {"32x32": "32x32.png", "128x128": "128x128.png", "256x256": "128x128@2x.png"}
FILES = {
    "usr/bin/veltora": 0o755,
    MODULE: 0o644,
    DESKTOP_ENTRY: 0o644,
    METAINFO: 0o644,
    "usr/share/doc/veltora/copyright": 0o644,
    "usr/share/doc/veltora/changelog.gz": 0o644,
    "usr/share/man/man1/veltora.1.gz": 0o644,
    **{"usr/share/icons/hicolor/%s/apps/%s.png" % (size, IDENTIFIER): 0o644 for size in ICONS},
}

# Each page asks the shell through the bridge and reports what it got.
PAGE_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
  report('%s', {bundle_type: await settle(B.app.getBundleType()),
                version: await settle(B.app.getVersion())});
})();
"""

work = None  # the package and its unpacked copy, for the whole module


def setUpModule():
    global work
    work = Path(tempfile.mkdtemp(prefix="veltora-package-"))
    # The component holds this build folder's executable with the package
    # setting on; everything else is what a plain install puts in place.
    subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(work),
                    "-D", "CPACK_INSTALL_CMAKE_PROJECTS=%s;veltora;deb_package;/" % BUILD],
                   check=True, capture_output=True, text=True)
    subprocess.run(["dpkg-deb", "-x", str(work / DEB), str(work / "root")], check=True)


def tearDownModule():
    shutil.rmtree(work, ignore_errors=True)


def field(name):
    return subprocess.run(["dpkg-deb", "-f", str(work / DEB), name], check=True,
                          capture_output=True, text=True).stdout.strip()


def run(*args):
    return subprocess.run(args, capture_output=True, text=True)


def owning_packages(elf_files):
    """The packages holding the libraries these ELF files are linked against."""
    needed = set()
    for f in elf_files:
        needed |= set(re.findall(r"^\s*NEEDED\s+(\S+)$", run("objdump", "-p", str(f)).stdout,
                                 re.M))
    paths = {}
    for line in run("ldconfig", "-p").stdout.splitlines()[1:]:
        m = re.match(r"\s*(\S+) \((.*)\) => (\S+)$", line)
        if m and "x86-64" in m.group(2):
            paths.setdefault(m.group(1), m.group(3))
    packages = set()
    for soname in needed:
        path = paths[soname]
        # With /usr merged, dpkg knows a library under one of its two names.
        other = path[len("/usr"):] if path.startswith("/usr/") else "/usr" + path
        for candidate in (path, other):
            r = run("dpkg-query", "-S", candidate)
            if r.returncode == 0:
                packages.add(r.stdout.split(":")[0])
                break
        else:
            raise AssertionError("no package holds %s (%s)" % (soname, path))
    return packages


def processes_mapping(path):
    """The processes that have the file at |path| mapped."""
    found = []
    for p in Path("/proc").iterdir():
        try:
            if p.name.isdigit() and path in (p / "maps").read_text():
                found.append(int(p.name))
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return found


class PackageChecks:
    def desktop_entry(self, root):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(root / DESKTOP_ENTRY, encoding="utf-8")
        return entry["Desktop Entry"]

    def check_program(self, root, executable):
        """Runs |executable| and checks both windows, the bridge in each, the
        packaged module in the web processes, the icon and the windows' class."""
        watcher = self.with_watcher()
        self.service.configure(desk_script=PAGE_SCRIPT % "desk",
                               widget_script=PAGE_SCRIPT % "widget")
        program = self.start(variant=executable)
        desk = program.window("Veltora")
        widget = program.window("Orrabot")
        self.assertIsNotNone(self.service.wait_request("/app"))
        self.assertIsNotNone(self.service.wait_request("/assets/borvak/orrabot-shell.html"))
        for page in ("desk", "widget"):
            answers = json.loads(self.service.wait_result(page))
            self.assertEqual(answers, {"bundle_type": {"ok": "deb"}, "version": {"ok": "1.0.19"}},
                             page)

        # The bridge answered, so a module was loaded; it is the package's.
        module = str((root / MODULE).resolve())
        self.assertTrue(processes_mapping(module), "no process maps " + module)

        _, service = watcher.wait_item()
        self.assertEqual(sni.item_properties(service)["Id"], "borvak_tray")

        wm_class = self.desktop_entry(root)["StartupWMClass"]
        for window in (desk, widget):
            self.assertEqual(re.findall(r'"([^"]*)"', x11.prop(window, "WM_CLASS"))[1:],
                             [wm_class])
        self.close_desk(program)


class UnpackedPackage(PackageChecks, ProgramTest):
    def test_contents_validators_and_lintian(self):
        self.assertEqual(field("Package"), "veltora")
        self.assertEqual(field("Version"), "1.0.19")
        self.assertEqual(field("Architecture"), "amd64")
        summary, *long_description = field("Description").splitlines()
        self.assertEqual(summary.strip(), "Borvak ERP — Native desktop app")
        self.assertGreaterEqual(len(long_description), 3)

        root = work / "root"
        found = {str(p.relative_to(root)): p.stat().st_mode & 0o7777
                 for p in root.rglob("*") if not p.is_dir()}
        self.assertEqual(found, FILES)
        for size, source in ICONS.items():
            icon = root / ("usr/share/icons/hicolor/%s/apps/%s.png" % (size, IDENTIFIER))
            self.assertEqual(icon.read_bytes(), (ROOT / "icons" / source).read_bytes(), size)
            self.assertEqual(run("identify", "-format", "%wx%h", str(icon)).stdout, size)

        # Computed from the binaries: every library they link comes from a
        # package the package depends on, and nothing else is listed.
        depends = {d.split()[0] for d in field("Depends").split(", ")}
        self.assertEqual(depends, owning_packages([root / "usr/bin/veltora", root / MODULE]))

        entry = self.desktop_entry(root)
        self.assertEqual(entry["Name"], "Veltora")
        self.assertEqual(entry["Exec"], "veltora")
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertTrue(entry["Comment"])
        r = run("desktop-file-validate", str(root / DESKTOP_ENTRY))
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        r = run("appstreamcli", "validate", "--no-net",
                str(root / METAINFO))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        r = run("lintian", str(work / DEB))
        errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], r.stdout + r.stderr)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_unpacked_copy_runs(self):
        root = work / "root"
        self.check_program(root, root / "usr/bin/veltora")


@unittest.skipUnless(os.environ.get("CI") == "true" and os.geteuid() == 0,
                     "installs for real: only where CI runs as root on a throwaway machine")
class InstalledPackage(PackageChecks, ProgramTest):
    def apt_get(self, *args):
        r = subprocess.run(["apt-get", "-y", "-o", "DPkg::Lock::Timeout=600", *args],
                           cwd=str(work), capture_output=True, text=True,
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def status(self):
        return run("dpkg-query", "-W", "-f", "${db:Status-Status}", "veltora").stdout

    def test_install_run_and_purge(self):
        self.assertIn(self.status(), ("", "not-installed"), "veltora is installed already")
        self.addCleanup(lambda: run("apt-get", "-y", "purge", "veltora"))
        self.apt_get("install", "./" + DEB)
        self.assertEqual(self.status(), "installed")
        # The desktop entry's command is found where a menu looks for it.
        self.assertEqual(shutil.which(self.desktop_entry(Path("/"))["Exec"]), "/usr/bin/veltora")
        self.check_program(Path("/"), Path("/usr/bin/veltora"))

        self.apt_get("purge", "veltora")
        self.assertIn(self.status(), ("", "not-installed"))
        left = [f for f in FILES if os.path.lexists("/" + f)]
        self.assertEqual(left, [])
        for folder in ("usr/lib/veltora", "usr/share/doc/veltora"):
            self.assertFalse(os.path.lexists("/" + folder), folder)


if __name__ == "__main__":
    unittest.main()
