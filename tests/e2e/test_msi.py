"""The Windows Installer package, installed, upgraded and removed with Wine's
own msiexec as a deployment system runs it: silently, with a verbose log.

Every case runs in the suite's prefix and leaves it as it found it: whatever
product of ours is registered is removed before and after each case, and so
are the folders the cases install into. Besides the package of the build
there are two more: a second run of the package target (the same version,
a new ProductCode) and a build stamped with the next patch version.
"""
import hashlib
import os
import re
import shutil
import subprocess
import time
import urllib.request

import pytest

from engines import free_port, wait_for
from helpers import ROOT, WINE_RUN, available_builds, run_windows, to_windows, user_environment
from version import VERSION, VERSION_TEXT
from pe_resources import RT_VERSION, resources, version_info

NEXT = VERSION[:2] + (VERSION[2] + 1,)
NEXT_TEXT = "%d.%d.%d" % NEXT
PREFIX = os.environ.get("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
DEFAULT_DIR = "C:\\Program Files\\zmxmondm"
# A blank and "ü" (0xFC in code page 1252, the ANSI code page of C.UTF-8).
CHOSEN_DIR = "C:\\Zmx Prüfung\\Werkzeug"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
OWN_KEY = r"HKLM\Software\zmxmondm"
FULL = ["MONITORS.txt", "README.md", "ZMXUCD32.dll", "engines", "zmxcheck.exe", "zmxcheck.txt", "zmxmonap.dll",
        "zmxmondm.exe", "zmxmondm.txt", "zmxserve.exe"]
# Installed, the service has written its log.
RUNNING = sorted(FULL + ["zmxserve.log"])
ALONE = ["MONITORS.txt", "README.md", "ZMXUCD32.dll", "zmxcheck.txt", "zmxmondm.exe", "zmxmondm.txt"]
BINARIES = ["ZMXUCD32.dll", "zmxcheck.exe", "zmxmonap.dll", "zmxmondm.exe", "zmxserve.exe"]
SERVICE_KEY = r"HKLM\Software\zmxmondm\zmxserve"
# The engines' files, below the install folder.
ENGINE_FILES = ["engines\\icinga2\\zmxcheck.conf", "engines\\icinga2\\zmxmondm-services.conf",
                "engines\\prometheus\\zmxcheck-export.conf", "engines\\prometheus\\zmxmondm-rules.yml",
                "engines\\zabbix\\zmxcheck-discovery.conf", "engines\\zabbix\\zmxcheck-fast.conf",
                "engines\\zabbix\\zmxcheck-windows.conf",
                "engines\\zabbix\\zmxmondm_template.yaml"]
# Made by the tool (the log and its backup) or by an administrator (the
# switch and the settings file): none of them the package's.
TOOL_WRITTEN = ["zmxmondm.dbg", "zmxmonit.bak", "zmxmonit.dbg", "zmxmonit.log"]
ERROR_INSTALL_FAILURE = 1603
ERROR_SUCCESS_REBOOT_REQUIRED = 3010
LANG = "C.UTF-8"
WIN32_LAUNCHER = ROOT / "build" / "win32" / "bin" / "testtools" / "zmx_exitcode.exe"
NUMBER = re.compile(rb"^-?\d+\.\d\d$")


def unix(windows_path):
    """The prefix's Unix path of a C: path."""
    assert windows_path.startswith("C:\\")
    return os.path.join(PREFIX, "drive_c", *windows_path[3:].split("\\"))


def run_package_target(build_dir, log):
    with open(log, "wb") as out:
        proc = subprocess.run(["cmake", "--build", str(build_dir), "--target", "package"], cwd=str(ROOT),
                              stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=1200)
    assert proc.returncode == 0, log.read_text(errors="replace")[-4000:]


def msi_table(msi, table):
    """The rows of one table as dicts (msiinfo exports the column names, their
    types and the key columns first)."""
    out = subprocess.run(["msiinfo", "export", str(msi), table], stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, check=True, timeout=60).stdout.decode()
    lines = out.replace("\r", "").split("\n")
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:] if line]


def msi_property(msi, name):
    return {row["Property"]: row["Value"] for row in msi_table(msi, "Property")}[name]


@pytest.fixture(scope="module")
def packages(request, tmp_path_factory):
    """{"build": the build's package, "rebuilt": the same version packaged
    again, "next": the next patch version} as files of their own."""
    if "win32" not in available_builds(request.config):
        pytest.skip("no win32 build")
    if not shutil.which("wixl"):
        pytest.skip("no wixl (tools/setup.sh installs it)")
    scratch = tmp_path_factory.mktemp("msi")
    made = {}
    name = "zmxmondm-%s.msi" % VERSION_TEXT
    for key in ("build", "rebuilt"):
        run_package_target(ROOT / "build" / "win32", scratch / (key + ".log"))
        made[key] = scratch / (key + ".msi")
        shutil.copy2(ROOT / "build" / "win32" / name, made[key])
    # The next version: the same source configured with the project's
    # version raised by one patch step (CMake includes the stamp file at the
    # end of project()), without the tests.
    stamp = scratch / "stamp.cmake"
    stamp.write_text("".join('set(%s %s)\n' % (v, value)
                             for prefix in ("PROJECT", "zmxmondm", "CMAKE_PROJECT")
                             for v, value in (("%s_VERSION" % prefix, NEXT_TEXT),
                                              ("%s_VERSION_PATCH" % prefix, NEXT[2]))))
    next_dir = scratch / "next-build"
    with open(scratch / "next-configure.log", "wb") as out:
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(next_dir),
                        "-DCMAKE_TOOLCHAIN_FILE=%s" % (ROOT / "cmake" / "mingw32.cmake"),
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DZMX_TESTS=OFF",
                        "-DCMAKE_PROJECT_zmxmondm_INCLUDE=%s" % stamp],
                       stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=600, check=True)
    with open(scratch / "next-compile.log", "wb") as out:
        # CMAKE_BUILD_PARALLEL_LEVEL, when set, bounds the jobs as it does
        # for every other build of the run.
        jobs = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else ["-j", str(len(os.sched_getaffinity(0)))]
        subprocess.run(["cmake", "--build", str(next_dir)] + jobs,
                       stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=1200, check=True)
    run_package_target(next_dir, scratch / "next-package.log")
    made["next"] = scratch / "next.msi"
    shutil.copy2(next_dir / ("zmxmondm-%s.msi" % NEXT_TEXT), made["next"])
    return made


class Machine:
    """The prefix as a deployment system sees it: msiexec, the registry and
    the folders the package installs into."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.work = scratch / "work"
        self.work.mkdir()
        self.runs = 0
        self.port = free_port()

    def wine(self, args, **env):
        """Runs a Windows program; returns its exit code (all 32 bits) and its
        standard output."""
        self.runs += 1
        ran = run_windows(args, self.scratch, "run%d" % self.runs, launcher=WIN32_LAUNCHER, cwd=self.work,
                          env=user_environment(LANG, **env))
        return ran.code, ran.stdout

    def msiexec(self, *args):
        """msiexec with a verbose log; returns its exit code and the log."""
        log = self.scratch / ("msiexec%d.log" % (self.runs + 1))
        code, _ = self.wine(["msiexec"] + list(args) + ["/qn", "/l*v", to_windows(log)])
        return code, log.read_bytes() if log.exists() else b""

    def install(self, msi, *properties, listen=True):
        """listen: the service is given an address of this test's own (the
        default port may be another run's), unless the properties name one."""
        if listen and not any(p.startswith("ZMXSERVE_LISTEN=") for p in properties):
            properties += ("ZMXSERVE_LISTEN=127.0.0.1:%d" % self.port,)
        code, log = self.msiexec("/i", to_windows(msi), *properties)
        assert code == 0, log.decode("latin-1")[-3000:]
        assert_no_error(log)

    def uninstall(self, what):
        code, log = self.msiexec("/x", what)
        assert code == 0, log.decode("latin-1")[-3000:]
        assert_no_error(log)

    def reg_query(self, key, *args):
        code, out = self.wine(["reg", "query", key] + list(args))
        # reg writes in the OEM code page, 437 under C.UTF-8.
        return code, out.decode("cp437").replace("\r", "")

    def products(self):
        """{ProductCode: {value name: text}} of every registered product of
        ours, from its uninstall key."""
        code, out = self.reg_query(UNINSTALL, "/s")
        assert code == 0
        found = {}
        for block in out.split("\n\n"):
            lines = block.strip().splitlines()
            if not lines:
                continue
            values = dict(re.findall(r"^ +(\S+) +REG_\w+ *(.*)$", "\n".join(lines[1:]), re.M))
            if values.get("DisplayName") == "zmxmondm":
                found[lines[0].rsplit("\\", 1)[1]] = values
        return found

    def own_key_exists(self):
        return self.reg_query(OWN_KEY)[0] == 0

    def tool(self, folder, args, **env):
        return self.wine([folder + "\\zmxmondm.exe"] + args, **env)

    def clean(self):
        for product in self.products():
            self.msiexec("/x", product)
        for folder in (DEFAULT_DIR, CHOSEN_DIR.rsplit("\\", 1)[0]):
            shutil.rmtree(unix(folder), ignore_errors=True)


def assert_no_error(log):
    assert log, "no log written"
    text = log.decode("latin-1")
    # Wine's msi logs each action's end; 3 is a failed action.
    assert "Return value 3" not in text
    assert "error" not in text.lower(), [l for l in text.splitlines() if "error" in l.lower()]


def versions(machine):
    return [values["DisplayVersion"] for values in machine.products().values()]


def listing(windows_folder):
    folder = unix(windows_folder)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def file_version(path):
    blocks = [v for k, v in resources(open(path, "rb").read()).items() if k[0] == RT_VERSION]
    return version_info(blocks[0])["file"][:3]


def snapshot(windows_folder):
    folder = unix(windows_folder)
    files = [os.path.join(d, f) for d, _, names in os.walk(folder) for f in names]
    return {os.path.relpath(path, folder): (hashlib.sha256(open(path, "rb").read()).hexdigest(),
                                            os.stat(path).st_mtime_ns)
            for path in files}


@pytest.fixture
def machine(packages, tmp_path):
    machine = Machine(tmp_path)
    machine.clean()
    assert machine.products() == {}
    yield machine
    machine.clean()


def test_tables_upgrade_code_stays_product_code_changes(packages):
    upgrade = {key: msi_property(msi, "UpgradeCode") for key, msi in packages.items()}
    product = {key: msi_property(msi, "ProductCode") for key, msi in packages.items()}
    assert len(set(upgrade.values())) == 1, upgrade
    assert len(set(product.values())) == 3, product
    assert msi_property(packages["build"], "ProductVersion") == VERSION_TEXT
    assert msi_property(packages["next"], "ProductVersion") == NEXT_TEXT
    assert msi_property(packages["build"], "ALLUSERS") == "1"


@pytest.mark.parametrize("key", ["build", "next"])
def test_file_table_matches_the_files_carried(packages, tmp_path, key):
    subprocess.run(["msiextract", "-C", str(tmp_path), str(packages[key])], stdout=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=True, timeout=60)
    folder = tmp_path / "Program Files" / "zmxmondm"
    assert sorted(os.listdir(folder)) == FULL
    carried = sorted(os.path.relpath(os.path.join(d, f), folder).replace("/", "\\")
                     for d, _, files in os.walk(folder) for f in files)
    assert carried == sorted([f for f in FULL if f != "engines"] + ENGINE_FILES)
    version = msi_property(packages[key], "ProductVersion")
    # FileName is "short|long" where the two differ.
    rows = {row["FileName"].split("|")[-1]: row for row in msi_table(packages[key], "File")}
    assert len(rows) == len(carried)
    for path in carried:
        name = path.rsplit("\\", 1)[-1]
        assert int(rows[name]["FileSize"]) == os.path.getsize(folder / path.replace("\\", "/")), name
        if name in BINARIES:
            assert file_version(folder / name) == tuple(int(v) for v in version.split("."))
            assert rows[name]["Version"] == version + ".0"
        else:
            assert rows[name]["Version"] == ""
    # Windows Installer keeps hashes of unversioned files only.
    hashed = {row["File_"] for row in msi_table(packages[key], "MsiFileHash")}
    assert hashed == {row["File"] for name, row in rows.items() if name not in BINARIES}


@pytest.mark.parametrize("folder", [DEFAULT_DIR, CHOSEN_DIR])
def test_silent_install_serves_the_live_monitors(machine, packages, folder):
    properties = [] if folder == DEFAULT_DIR else ['INSTALLDIR=%s' % folder]
    machine.install(packages["build"], *properties)
    assert listing(folder) == RUNNING
    if folder != DEFAULT_DIR:
        assert listing(DEFAULT_DIR) is None
    [product] = machine.products().values()
    assert (product["DisplayVersion"], product["InstallLocation"]) == (VERSION_TEXT, folder + "\\")
    package_version = tuple(int(v) for v in msi_property(packages["build"], "ProductVersion").split("."))
    assert file_version(os.path.join(unix(folder), "zmxmondm.exe")) == package_version
    # From another working directory, by full path.
    code, out = machine.tool(folder, ["-ASCII", "-list", "-path"])
    assert code == 0
    symbols = re.findall(rb"^\t        - Symbolic Name = (\S+)\r$", out, re.M)
    assert {b"TALVIK", b"BRESKOTA", b"DUNMORL"} <= set(symbols), out
    code, out = machine.tool(folder, ["-ASCII", "-data", "-path", "TALVIK", "2872344980"])
    assert code == 0
    assert NUMBER.match(out) and 0.0 <= float(out) <= 100.0, out
    # The engines' companion beside it, and its files where the README says.
    code, out = machine.wine([folder + "\\zmxcheck.exe", "value", "TALVIK", "2872344983"])
    assert code == 0 and out.isdigit() and int(out) >= 1, out
    for path in ENGINE_FILES:
        assert os.path.isfile(os.path.join(unix(folder), *path.split("\\"))), path
    # Removal finds the folder by the name the install recorded.
    machine.uninstall(to_windows(packages["build"]))
    assert machine.products() == {}
    assert listing(folder) is None


def test_upgrade_replaces_in_place_and_downgrade_is_refused(machine, packages):
    # The upgrade is given no folder: it goes where the installed version is.
    machine.install(packages["build"], "INSTALLDIR=%s" % CHOSEN_DIR)
    machine.install(packages["next"])
    assert versions(machine) == [NEXT_TEXT]
    assert listing(CHOSEN_DIR) == RUNNING
    assert listing(DEFAULT_DIR) is None
    for name in BINARIES:
        assert file_version(os.path.join(unix(CHOSEN_DIR), name)) == NEXT, name
    before = snapshot(CHOSEN_DIR)
    code, _ = machine.msiexec("/i", to_windows(packages["build"]))
    assert code == ERROR_INSTALL_FAILURE
    assert versions(machine) == [NEXT_TEXT]
    assert snapshot(CHOSEN_DIR) == before


def test_rebuild_of_the_same_version_replaces_it(machine, packages):
    machine.install(packages["build"])
    machine.install(packages["rebuilt"])
    assert list(machine.products()) == [msi_property(packages["rebuilt"], "ProductCode")]
    assert listing(DEFAULT_DIR) == RUNNING


@pytest.mark.parametrize("traced", [False, True])
def test_uninstall_leaves_only_what_the_tool_wrote(machine, packages, traced):
    machine.install(packages["build"])
    assert machine.own_key_exists()
    folder = unix(DEFAULT_DIR)
    if traced:
        # No agent key: the log directory is the tool's own folder. A small
        # size limit makes the second run rotate the log to its backup.
        machine.wine(["reg", "delete", r"HKLM\SOFTWARE\Orvane\Vestrion", "/f"])
        open(os.path.join(folder, "zmxmondm.dbg"), "wb").close()
        with open(os.path.join(folder, "zmxmonit.dbg"), "wb") as settings:
            settings.write(b"FileMax = 1K\r\n")
        for _ in range(2):
            assert machine.tool(DEFAULT_DIR, ["-ASCII", "-list", "-path"])[0] == 0
        assert os.path.getsize(os.path.join(folder, "zmxmonit.bak")) > 0
        assert os.path.getsize(os.path.join(folder, "zmxmonit.log")) > 0
    machine.uninstall(to_windows(packages["build"]))
    assert machine.products() == {}
    assert not machine.own_key_exists()
    assert listing(DEFAULT_DIR) == (TOOL_WRITTEN if traced else None)


# A first install names what it adds (a feature property on the command
# line makes the others keep their state, and the state of a feature not yet
# installed is absent); an installed product has the feature taken away.
@pytest.mark.parametrize("steps, left", [([["ADDLOCAL=Tool"]], ALONE),
                                         ([[], ["REMOVE=LiveMonitors,Service"]], sorted(ALONE + ["engines", "zmxcheck.exe"]))],
                         ids=["ADDLOCAL", "REMOVE afterwards"])
def test_tool_alone_uses_the_agents_library(machine, packages, tmp_path, steps, left):
    for properties in steps:
        machine.install(packages["build"], *properties)
    assert listing(DEFAULT_DIR) == left
    assert len(machine.products()) == 1
    # The agent's folder on PATH holds its own zmxmonap (here: a copy of ours).
    agent = tmp_path / "agent"
    agent.mkdir()
    shutil.copy2(ROOT / "build" / "win32" / "bin" / "zmxmonap.dll", agent)
    assert machine.tool(DEFAULT_DIR, ["-ASCII", "-list", "-path"])[0] == -2
    code, out = machine.tool(DEFAULT_DIR, ["-ASCII", "-list", "-path"], WINEPATH=to_windows(agent))
    assert code == 0 and b"TALVIK" in out
    machine.uninstall(to_windows(packages["build"]))
    assert listing(DEFAULT_DIR) is None


def test_service_runs_stops_and_keeps_its_settings_through_an_upgrade(machine, packages):
    machine.install(packages["build"])
    url = "http://127.0.0.1:%d/metrics" % machine.port

    def scrape():
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.headers["Content-Type"], r.read()

    # Started by the install, answering with the live monitors.
    code, out = machine.wine(["sc", "query", "zmxserve"])
    assert code == 0 and b"RUNNING" in out, out
    status, kind, body = scrape()
    assert (status, kind) == (200, "text/plain; version=0.0.4")
    assert b"# TYPE zmx_memory_available_bytes gauge\n" in body
    # Stopped by the service manager: the library let go, the socket closed.
    assert machine.wine(["net", "stop", "zmxserve"])[0] == 0
    code, out = machine.wine(["sc", "query", "zmxserve"])
    assert b"STOPPED" in out, out
    log = open(os.path.join(unix(DEFAULT_DIR), "zmxserve.log"), "rb").read().decode().splitlines()
    assert log[-2:][0].endswith(" stopping") and log[-1].endswith(" stopped")
    with pytest.raises(OSError):
        scrape()
    # Wine's net start returns once the process is started, before the
    # service reports that it runs: its first scrape is waited for.
    assert machine.wine(["net", "start", "zmxserve"])[0] == 0
    assert wait_for("the restarted service", scrape, 30)[0] == 200
    # An upgrade given no settings keeps the address and configuration.
    config = DEFAULT_DIR + "\\engines\\prometheus\\zmxcheck-export.conf"
    machine.install(packages["next"], listen=False)
    assert versions(machine) == [NEXT_TEXT]
    code, out = machine.reg_query(SERVICE_KEY)
    assert "Listen    REG_SZ    127.0.0.1:%d" % machine.port in out and "Config    REG_SZ    %s" % config in out
    assert scrape()[0] == 200
    # Removed with the product: no service, no log, no folder.
    machine.uninstall(to_windows(packages["next"]))
    code, out = machine.wine(["sc", "query", "zmxserve"])
    assert code != 0
    assert listing(DEFAULT_DIR) is None
    with pytest.raises(OSError):
        scrape()


def test_upgrade_of_the_tool_alone_keeps_it_alone(machine, packages):
    # The choice named again, as the README says: Windows would carry it
    # over by itself, Wine's msiexec does not.
    machine.install(packages["build"], "ADDLOCAL=Tool")
    machine.install(packages["next"], "ADDLOCAL=Tool")
    assert versions(machine) == [NEXT_TEXT]
    assert listing(DEFAULT_DIR) == ALONE
    assert file_version(os.path.join(unix(DEFAULT_DIR), "zmxmondm.exe")) == NEXT


def test_a_folder_with_a_semicolon_is_refused_before_anything_changes(machine, packages):
    # Wine's loader (and Windows' search path) would split the folder at the
    # ';': the tool would not start, or would load a ZMXUCD32.dll from a
    # folder "x\tool" below the working directory.
    folder = "C:\\semi;x\\tool"
    try:
        code, _ = machine.msiexec("/i", to_windows(packages["build"]), "INSTALLDIR=%s" % folder)
        assert code == ERROR_INSTALL_FAILURE
        assert machine.products() == {}
        assert not machine.own_key_exists()
        assert not os.path.exists(unix("C:\\semi;x"))
    finally:
        shutil.rmtree(unix("C:\\semi;x"), ignore_errors=True)
    conditions = {row["Condition"]: row["Description"] for row in msi_table(packages["build"], "LaunchCondition")}
    assert "semicolon" in conditions['Installed OR NOT (INSTALLDIR >< ";")']


def test_upgrade_while_the_tool_runs_ends_with_3010_and_a_restart_finishes_it(machine, packages):
    # A run that cannot finish holds the exe and both DLLs: they are
    # replaced at the next restart, and until then the old files run. Its
    # standard output is a pipe filled beforehand and never read, so the
    # listing's write (the library is loaded until after it) blocks.
    # Without the service: Wine's restart starts services before it has
    # put the pending files in place, and a service holding them leaves a
    # temporary file (Windows puts them in place before any service runs).
    features = "ADDLOCAL=Tool,Engines,LiveMonitors"
    machine.install(packages["build"], features)
    exe = DEFAULT_DIR + "\\zmxmondm.exe"
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    waiting = subprocess.Popen([str(WINE_RUN), exe, "-ASCII", "-list", "-path", "BRESKOTA", "Processor"],
                               stdout=write_end, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               cwd=str(machine.work), env=user_environment(LANG))
    os.close(write_end)
    try:
        time.sleep(3)
        code, _ = machine.msiexec("/i", to_windows(packages["next"]), features)
        assert code == ERROR_SUCCESS_REBOOT_REQUIRED
        assert versions(machine) == [NEXT_TEXT]
        assert file_version(os.path.join(unix(DEFAULT_DIR), "zmxmondm.exe")) == VERSION
        assert waiting.poll() is None
    finally:
        waiting.kill()
        waiting.wait()
        os.close(read_end)
    machine.wine(["wineboot", "-r"])
    assert listing(DEFAULT_DIR) == [f for f in FULL if f != "zmxserve.exe"]
    for name in [b for b in BINARIES if b != "zmxserve.exe"]:
        assert file_version(os.path.join(unix(DEFAULT_DIR), name)) == NEXT, name
    assert machine.tool(DEFAULT_DIR, ["-help"])[0] == -99
    # What deployment systems are told about it.
    installing = (ROOT / "README.md").read_text().split("## Install", 1)[1].split("\n## ", 1)[0]
    assert re.search(r"3010.*succeeded.*restarts", installing, re.S)
