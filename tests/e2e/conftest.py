"""End-to-end harness: runs the real binaries of every build that exists.

Each test gets a fresh install folder holding the tool, ZMXUCD32 and the
zmxmonap it asks for (the scenario substitute or one of its variants, or the
live one). The Win32 build runs under 32-bit Wine through a launcher that
reports the exit code with all 32 bits; Linux sees only the low 8.
"""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
ALL_BUILDS = ("native", "win32", "native-asan")


def pytest_addoption(parser):
    parser.addoption("--builds", default=None,
                     help="comma-separated builds to run against, of %s; each must be built "
                          "(default: every one that is)" % ", ".join(ALL_BUILDS))


def is_built(build):
    return (ROOT / "build" / build / "bin" / ("zmxmondm.exe" if build == "win32" else "zmxmondm")).is_file()


def available_builds(config):
    named = config.getoption("--builds")
    if named is None:
        return [b for b in ALL_BUILDS if is_built(b)]
    return [b for b in named.split(",") if b]


def check_builds(config):
    """A build named in --builds that is unknown or not built is a usage
    error, not a half run: its tests would be skipped without a word."""
    named = config.getoption("--builds")
    if named is None:
        if not available_builds(config):
            raise pytest.UsageError("no build of the tool found under %s (tools/build.sh builds them)" % (ROOT / "build"))
        return
    builds = available_builds(config)
    if not builds:
        raise pytest.UsageError("--builds names no build")
    for build in builds:
        if build not in ALL_BUILDS:
            raise pytest.UsageError("--builds: unknown build %r (known: %s)" % (build, ", ".join(ALL_BUILDS)))
        if not is_built(build):
            raise pytest.UsageError("--builds: %s is not built (tools/build.sh %s)" % (build, build))


def pytest_generate_tests(metafunc):
    if "tool" in metafunc.fixturenames:
        builds = available_builds(metafunc.config)
        if hasattr(metafunc.function, "pytestmark"):
            for mark in metafunc.function.pytestmark:
                if mark.name == "builds":
                    builds = [b for b in builds if b in mark.args]
        metafunc.parametrize("tool", builds, indirect=True)


# Per-test limit in seconds: a fault that makes the tool or a test wait for
# ever fails that test instead of holding the run. The slowest tests sleep
# through the tool's minute of waiting.
TEST_TIMEOUT = 300


def pytest_configure(config):
    config.addinivalue_line("markers", "builds(*names): run only against these builds")
    config.addinivalue_line("markers", "slow: takes about a minute per build (-m 'not slow' skips it)")
    if not config.pluginmanager.hasplugin("timeout"):
        raise pytest.UsageError("pytest-timeout is missing (tools/setup.sh installs python3-pytest-timeout)")
    if not (config.option.help or config.option.version):
        check_builds(config)


def pytest_collection_modifyitems(items):
    for item in items:
        if item.get_closest_marker("timeout") is None:
            item.add_marker(pytest.mark.timeout(TEST_TIMEOUT))


def to_windows(path):
    """The Wine drive path of a Unix path (Z: maps the Unix root)."""
    return "Z:" + str(path).replace("/", "\\")


def signed32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class Result:
    def __init__(self, build, stdout, stderr, code, journal):
        self.build = build
        self.stdout = stdout
        self.stderr = stderr
        self.code = code
        self.journal = journal

    @property
    def journal_lines(self):
        return self.journal.splitlines() if self.journal else []

    def __repr__(self):
        return "Result(code=%r, stdout=%r, stderr=%r)" % (self.code, self.stdout[:200], self.stderr[:200])


class Tool:
    """One build of the tool, installed into a folder of the test's own."""

    def __init__(self, build, tmp_path):
        self.build = build
        self.bin = ROOT / "build" / build / "bin"
        self.windows = build == "win32"
        self.dir = tmp_path / "inst"
        self.dir.mkdir()
        self.work = tmp_path / "work"
        self.work.mkdir()
        self.tmp = tmp_path
        self.exe = self.dir / ("zmxmondm.exe" if self.windows else "zmxmondm")
        shutil.copy2(self.bin / self.exe.name, self.exe)
        ucd = "ZMXUCD32.dll" if self.windows else "libZMXUCD32.so"
        shutil.copy2(self.bin / ucd, self.dir / ucd)
        self.runs = 0

    # --- files ---------------------------------------------------------------
    @property
    def library_file(self):
        return "zmxmonap.dll" if self.windows else "libzmxmonap.so"

    def install_library(self, variant="testlib", folder=None):
        """Puts a zmxmonap beside the tool (or into folder): variant is a
        folder under bin/ ("testlib", "testlib/no-ZMXMonAPILogDebug") or
        "live" for the one in bin/ itself."""
        source = self.bin / self.library_file if variant == "live" else self.bin / variant / self.library_file
        shutil.copy2(source, (folder or self.dir) / self.library_file)

    def path_for_tool(self, path):
        return to_windows(path) if self.windows else str(path)

    def eol(self, text):
        """Text as the tool writes it to a text-mode stream."""
        if isinstance(text, str):
            text = text.encode("latin-1")
        return text.replace(b"\n", b"\r\n") if self.windows else text

    # --- running -------------------------------------------------------------
    def run(self, args, scenario=None, env=None, lang="C.UTF-8", cwd=None, timeout=180, program=None,
            around=(), merged=False, launcher=True, stdout=None, preexec=None, detached=False):
        """Runs the tool with args (str or bytes each); returns a Result.
        scenario: text of a substitute scenario, written to a file.
        program: another program of this build to run instead of the tool.
        around (Win32): a Windows program and its arguments that runs the
        launcher (it must hand on the rest of its command line).
        merged: standard error goes to the same open file as standard output
        (stdout then holds both, in the order they were written).
        launcher=False (Win32): the program is started by Wine itself, not
        by the launcher, whose CreateProcess cannot start a program whose
        path is longer than MAX_PATH; the code then has only its low 8 bits.
        stdout: a file object or descriptor that standard output goes to
        instead of the file the result reads (its stdout is then empty).
        preexec: called in the child before the program starts (limits).
        detached (Win32): the launcher starts the program with
        DETACHED_PROCESS, so it has no standard output."""
        self.runs += 1
        tag = "run%d" % self.runs
        journal = self.tmp / (tag + ".journal")
        environment = dict(os.environ)
        environment.pop("ZMXMONAP_SCENARIO", None)
        environment.pop("ZMXMONAP_JOURNAL", None)
        environment["LANG"] = lang
        environment["LC_ALL"] = lang
        if scenario is not None:
            scenario_file = self.tmp / (tag + ".scn")
            scenario_file.write_bytes(scenario.encode("utf-8") if isinstance(scenario, str) else scenario)
            environment["ZMXMONAP_SCENARIO"] = self.path_for_tool(scenario_file)
            environment["ZMXMONAP_JOURNAL"] = self.path_for_tool(journal)
        if self.build == "native-asan":
            environment.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:exitcode=86")
            environment.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=87")
        environment.update(env or {})
        out = self.tmp / (tag + ".out")
        err = self.tmp / (tag + ".err")
        codefile = self.tmp / (tag + ".code")
        exe = program or self.exe
        if self.windows and not launcher:
            command = [str(WINE_RUN), to_windows(exe)] + list(args)
        elif self.windows:
            command = ([str(WINE_RUN)] + list(around) + [str(self.bin / "testtools" / "zmx_exitcode.exe")] +
                       (["-detached"] if detached else []) + [to_windows(codefile), to_windows(exe)] + list(args))
        else:
            command = [str(exe)] + list(args)
        # Output goes to files: Wine's background services may hold a pipe open.
        with open(out, "wb") as o, open(err, "wb") as e:
            proc = subprocess.run(command, stdout=o if stdout is None else stdout, stderr=o if merged else e,
                                  stdin=subprocess.DEVNULL,
                                  cwd=str(cwd or self.work), env=environment, timeout=timeout,
                                  preexec_fn=preexec)
        if self.windows and launcher:
            assert proc.returncode == 0, "launcher failed: %d %s" % (proc.returncode, err.read_bytes())
            code = signed32(int(codefile.read_text().strip(), 16))
        else:
            code = proc.returncode
        journal_text = journal.read_text(errors="replace") if journal.exists() else ""
        result = Result(self.build, out.read_bytes(), err.read_bytes(), code, journal_text)
        if self.build == "native-asan":
            assert b"ERROR: AddressSanitizer" not in result.stderr, result.stderr.decode(errors="replace")
            assert b"ERROR: LeakSanitizer" not in result.stderr, result.stderr.decode(errors="replace")
            assert b"runtime error" not in result.stderr, result.stderr.decode(errors="replace")
        return result

    def exit_code(self, code):
        """The code as this build's exit status shows it: all 32 bits under
        Wine (through the launcher), the low 8 bits on Linux."""
        return code if self.windows else code & 0xFF


@pytest.fixture
def tool(request, tmp_path):
    return Tool(request.param, tmp_path)
