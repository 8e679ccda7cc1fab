"""The release packages, built by their CMake target and installed as an
administrator does: the zip unpacked under Wine into a folder whose name
holds a blank and a character of the ANSI code page outside ASCII, the
tarball likewise on Linux. The tool is run from another working directory,
by its full path and through PATH, against the live monitors it ships with.
"""
import os
import platform
import re
import shlex
import shutil
import signal
import subprocess
import tarfile
import urllib.request
import zipfile

import pytest

from engines import free_port, wait_for
from helpers import ROOT, available_builds, run_to_files, run_windows, to_windows, usage_bytes, user_environment
from version import VERSION_TEXT

# "Ü" is 0xDC in code page 1252, the ANSI code page Wine gives C.UTF-8.
FOLDER = "Zmx Überwachung"
WINDOWS_FOLDER = "C:\\Program Files\\" + FOLDER
LANG = "C.UTF-8"
# Each package holds the agent's parameters for its own system only.
ENGINE_FILES = {system: ["engines/icinga2/zmxcheck.conf", "engines/icinga2/zmxmondm-services.conf",
                         "engines/prometheus/zmxcheck-export.conf", "engines/prometheus/zmxmondm-rules.yml",
                         "engines/zabbix/zmxcheck-discovery.conf", "engines/zabbix/zmxcheck-fast.conf",
                         "engines/zabbix/zmxcheck-%s.conf" % system, "engines/zabbix/zmxmondm_template.yaml"]
                for system in ("linux", "windows")}
WIN32_LAUNCHER = ROOT / "build" / "win32" / "bin" / "testtools" / "zmx_exitcode.exe"
CONTENTS = {
    "win32": ["MONITORS.txt", "README.md", "ZMXUCD32.dll"] + ENGINE_FILES["windows"]
             + ["zmxcheck.exe", "zmxcheck.txt", "zmxmonap.dll", "zmxmondm.exe", "zmxmondm.txt", "zmxserve.exe"],
    "native": ["MONITORS.txt", "README.md"] + ENGINE_FILES["linux"]
              + ["libZMXUCD32.so", "libzmxmonap.so", "man/man1/zmxcheck.1", "man/man1/zmxmondm.1",
                 "systemd/zmxserve.service", "zmxcheck", "zmxmondm", "zmxserve"],
}
VIA = ["full path", "PATH"]
NUMBER = re.compile(rb"^-?\d+\.\d\d$")
BANNER = b"\nZMXMONDM - Pellux-style call interface for IT Vestrion Resource Monitors\n"


def pytest_generate_tests(metafunc):
    if "installed" in metafunc.fixturenames:
        builds = [b for b in available_builds(metafunc.config) if b in CONTENTS]
        metafunc.parametrize("installed", builds, indirect=True)


def build_package(build, log):
    """Runs the package target of the build's preset; returns the package's
    base name and its archive."""
    with open(log, "wb") as out:
        proc = subprocess.run(["cmake", "--build", "--preset", build, "--target", "package"], cwd=str(ROOT),
                              stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=1200)
    assert proc.returncode == 0, log.read_text(errors="replace")[-4000:]
    if build == "win32":
        name, suffix = "zmxmondm-%s-win32" % VERSION_TEXT, ".zip"
    else:
        name, suffix = "zmxmondm-%s-linux-%s" % (VERSION_TEXT, platform.machine()), ".tar.gz"
    archive = ROOT / "build" / build / (name + suffix)
    assert archive.is_file(), "%s not made" % archive
    # The packages and nothing else beside them (no listing of the staged files).
    made = sorted(p.name for p in archive.parent.glob("zmxmondm-*") if p.is_file())
    msi = ["zmxmondm-%s.msi" % VERSION_TEXT] if build == "win32" and shutil.which("wixl") else []
    assert made == sorted([archive.name] + msi), made
    return name, archive


def unpack(archive, into):
    """Extracts archive into the folder into; returns the member names."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as z:
            z.extractall(into)
            return sorted(n for n in z.namelist() if not n.endswith("/"))  # files, as for the tarball
    with tarfile.open(archive) as t:
        names = sorted(m.name for m in t.getmembers() if not m.isdir())
        t.extractall(into, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
        return names


class Installed:
    """One package, installed into FOLDER in the test's own folder."""

    def __init__(self, build, scratch):
        self.build = build
        self.windows = build == "win32"
        self.scratch = scratch
        self.name, archive = build_package(build, scratch / "package.log")
        self.members = unpack(archive, scratch / "unpacked")
        # Installed as the README says: the package folder's files copied into
        # the folder of one's choice.
        self.dir = scratch / FOLDER
        shutil.copytree(scratch / "unpacked" / self.name, self.dir)
        self.work = scratch / "work"
        self.work.mkdir()
        self.runs = 0
        self.link = None
        if self.windows:
            self.map_into_program_files()

    def map_into_program_files(self):
        prefix = os.environ.get("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
        self.wine(["reg", "delete", r"HKLM\SOFTWARE\Orvane\Vestrion", "/f"])  # stand-alone: no agent key
        self.link = ROOT / prefix / "drive_c" / "Program Files" / FOLDER
        if self.link.is_symlink():
            self.link.unlink()
        self.link.symlink_to(self.dir, target_is_directory=True)

    def close(self):
        if self.link is not None and self.link.is_symlink():
            self.link.unlink()

    def wine(self, args, **extra):
        """Runs a Windows program whose exit code does not matter (its own
        output is in the scratch folder)."""
        run_windows(args, self.scratch, cwd=self.work, env=user_environment(LANG, **extra))

    def run(self, args, via):
        """Runs the installed tool from the work folder; returns its standard
        output and exit code (all 32 bits under Wine, the low 8 on Linux)."""
        self.runs += 1
        name = "run%d" % self.runs
        if self.windows and via == "full path":
            ran = run_windows([WINDOWS_FOLDER + "\\zmxmondm.exe"] + args, self.scratch, name, launcher=WIN32_LAUNCHER,
                              cwd=self.work, env=user_environment(LANG))
            return ran.stdout, ran.code
        if self.windows:
            # cmd.exe finds the tool through PATH, as a script does.
            out = self.scratch / (name + ".tool.out")
            code = self.scratch / (name + ".errorlevel")
            batch = self.scratch / (name + ".bat")
            batch.write_bytes(("@echo off\r\nzmxmondm.exe %s > %s\r\necho %%ERRORLEVEL%%> %s\r\n"
                               % (" ".join(args), to_windows(out), to_windows(code))).encode("ascii"))
            # cmd's own exit status is the tool's, cut to 8 bits: read %ERRORLEVEL%.
            self.wine(["cmd", "/c", to_windows(batch)], WINEPATH=WINDOWS_FOLDER)
            return out.read_bytes(), int(code.read_text())
        if via == "full path":
            command = [self.dir / "zmxmondm"] + args
            env = user_environment(LANG)
        else:
            command = ["sh", "-c", 'exec zmxmondm "$@"', "sh"] + args
            env = user_environment(LANG, PATH="%s:/usr/bin:/bin" % self.dir)
        ran = run_to_files(command, self.scratch, name, cwd=self.work, env=env)
        return ran.stdout, ran.code

    def exit_code(self, code):
        return code if self.windows else code & 0xFF

    def eol(self, text):
        return text.replace(b"\n", b"\r\n") if self.windows else text


@pytest.fixture(scope="module")
def packages():
    made = {}
    yield made
    for package in made.values():
        package.close()


@pytest.fixture
def installed(request, packages, tmp_path_factory):
    """The package of one build, built and installed once for the module."""
    build = request.param
    if build not in packages:
        packages[build] = Installed(build, tmp_path_factory.mktemp("package-" + build))
    return packages[build]


def test_package_holds_the_tool_its_two_libraries_the_companion_and_the_readme(installed):
    assert installed.members == ["%s/%s" % (installed.name, f) for f in CONTENTS[installed.build]]


def test_companion_serves_the_live_monitors_from_the_install(installed):
    """zmxcheck as an engine's agent runs it: by full path, from another
    working directory, finding the library beside it."""
    for args, check in ((["value", "TALVIK", "2872344983"], lambda b: b.isdigit() and int(b) >= 1),
                        (["discover", "--json"], lambda b: b.startswith(b'[{"name":"TALVIK",'))):
        if installed.windows:
            ran = run_windows([WINDOWS_FOLDER + "\\zmxcheck.exe"] + args, installed.scratch, cwd=installed.work,
                              env=user_environment(LANG))
        else:
            ran = run_to_files([installed.dir / "zmxcheck"] + args, installed.scratch, cwd=installed.work,
                               env=user_environment(LANG))
        assert ran.code == 0 and check(ran.stdout), (args, ran)


def test_systemd_unit_runs_the_installed_exporter(installed):
    """The tarball's unit, with its paths made the install folder's: systemd
    takes it, and its command line serves the live monitors."""
    if installed.windows:
        pytest.skip("the Windows package installs a service instead (test_msi)")
    # The folder's name holds a blank: quoted as systemd takes it.
    unit = "".join(l.replace("/opt/zmxmondm/", '"%s/' % installed.dir).replace(" --", '" --').rstrip("\n") + '\n'
                   if l.startswith("ExecStart=") else l
                   for l in (installed.dir / "systemd" / "zmxserve.service").read_text().splitlines(True))
    if shutil.which("systemd-analyze"):
        (installed.scratch / "zmxserve.service").write_text(unit)
        ran = run_to_files(["systemd-analyze", "verify", installed.scratch / "zmxserve.service"], installed.scratch)
        assert ran.code == 0, ran
    exec_start = next(l for l in unit.splitlines() if l.startswith("ExecStart=")).split("=", 1)[1]
    port = free_port()
    command = shlex.split(exec_start.replace("127.0.0.1:9731", "127.0.0.1:%d" % port))
    with open(installed.scratch / "zmxserve.log", "wb") as log:
        proc = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                cwd=str(installed.work), env=user_environment(LANG))
    try:
        body = wait_for("the installed zmxserve", lambda: urllib.request.urlopen(
            "http://127.0.0.1:%d/metrics" % port, timeout=5).read(), 30, daemon=None)
        assert b"# TYPE zmx_memory_available_bytes gauge\n" in body
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(10) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)


@pytest.mark.parametrize("via", VIA)
def test_root_listing_of_the_live_monitors(installed, via):
    out, code = installed.run(["-ASCII", "-list", "-path"], via)
    assert code == installed.exit_code(0)
    lines = out.split(installed.eol(b"\n"))
    symbols = [l.split(b"= ", 1)[1] for l in lines if l.startswith(b"\t        - Symbolic Name = ")]
    assert {b"TALVIK", b"BRESKOTA", b"DUNMORL"} <= set(symbols)


@pytest.mark.parametrize("via", VIA)
def test_data_value_of_the_live_monitors(installed, via):
    out, code = installed.run(["-ASCII", "-data", "-path", "TALVIK", "2872344980"], via)
    assert code == installed.exit_code(0)
    assert NUMBER.match(out) and 0.0 <= float(out) <= 100.0, out


@pytest.mark.parametrize("via", VIA)
def test_help_prints_the_exact_usage_text(installed, via):
    out, code = installed.run(["-help"], via)
    assert out == installed.eol(usage_bytes())
    assert code == installed.exit_code(-99)


@pytest.mark.parametrize("via", VIA)
def test_switch_file_in_the_install_folder_writes_the_log_there(installed, via):
    # No agent key: the log directory is the tool's own folder.
    switch = installed.dir / "zmxmondm.dbg"
    log = installed.dir / "zmxmonit.log"
    switch.touch()
    try:
        out, code = installed.run(["-ASCII", "-list", "-path", "TALVIK"], via)
        assert code == installed.exit_code(0) and b"2872344980" in out
        text = log.read_bytes()
        assert BANNER.strip() in text
        assert text.rstrip().endswith(b"ZMXMONDM.EXE exiting with RC=0")
        assert not (installed.work / "zmxmonit.log").exists()
    finally:
        switch.unlink()
        if log.exists():
            log.unlink()


def test_installed_libraries_win_over_copies_in_the_working_directory(installed):
    # Natively an empty LD_LIBRARY_PATH element is the working directory;
    # the run path the tarball's files carry is searched before it. Under
    # Wine the tool's folder is searched first by the loader itself.
    if installed.windows:
        pytest.skip("Linux loader")
    for name in ("libZMXUCD32.so", "libzmxmonap.so"):
        shutil.copy2(ROOT / "build" / "native" / "bin" / "testlib" / "no-ZMXMonAPIInit" / "libzmxmonap.so",
                     installed.work / name)
    try:
        out = installed.scratch / "planted.out"
        env = user_environment(LANG)
        env["LD_LIBRARY_PATH"] = ":/usr/local/lib"
        with open(out, "wb") as o:
            proc = subprocess.run([str(installed.dir / "zmxmondm"), "-ASCII", "-list", "-path", "TALVIK"],
                                  stdout=o, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=180,
                                  cwd=str(installed.work),
                                  env=env)
        assert proc.returncode == 0 and b"2872344980" in out.read_bytes(), out.read_bytes()
    finally:
        for name in ("libZMXUCD32.so", "libzmxmonap.so"):
            (installed.work / name).unlink()
