"""What the end-to-end tests share: the tool installed into a test's own
folder and run (Tool), the one way a Windows program is run under Wine
(run_windows), the environment of a run as a user makes it, expected bytes
and the reading of the substitute's journal."""
import itertools
import os
import re
import shutil
import struct
import subprocess
from pathlib import Path

from codec import encode

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
ALL_BUILDS = ("native", "win32", "native-asan")


def is_built(build):
    return (ROOT / "build" / build / "bin" / ("zmxmondm.exe" if build == "win32" else "zmxmondm")).is_file()


def available_builds(config):
    named = config.getoption("--builds")
    if named is None:
        return [b for b in ALL_BUILDS if is_built(b)]
    return [b for b in named.split(",") if b]


def to_windows(path):
    """The Wine drive path of a Unix path (Z: maps the Unix root)."""
    return "Z:" + str(path).replace("/", "\\")


def signed32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class Ran:
    """What a program left: its exit code, standard output and standard error."""

    def __init__(self, code, stdout, stderr):
        self.code = code
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return "%s(code=%r, stdout=%r, stderr=%r)" % (type(self).__name__, self.code, self.stdout[:200],
                                                      self.stderr[:200])


class Result(Ran):
    """A run of the tool: what Ran holds, the build and the journal the
    substitute wrote."""

    def __init__(self, build, ran, journal):
        Ran.__init__(self, ran.code, ran.stdout, ran.stderr)
        self.build = build
        self.journal = journal

    @property
    def journal_lines(self):
        return self.journal.splitlines() if self.journal else []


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
        self.launcher = self.bin / "testtools" / "zmx_exitcode.exe"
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
        exe = program or self.exe
        if self.windows:
            ran = run_windows([to_windows(exe)] + list(args), self.tmp, tag, env=environment, cwd=cwd or self.work,
                              timeout=timeout, launcher=self.launcher if launcher else None, around=around,
                              detached=detached, stdout=stdout, merged=merged, preexec=preexec)
        else:
            ran = run_to_files([str(exe)] + list(args), self.tmp, tag, env=environment, cwd=cwd or self.work,
                               timeout=timeout, stdout=stdout, merged=merged, preexec=preexec)
        journal_text = journal.read_text(errors="replace") if journal.exists() else ""
        result = Result(self.build, ran, journal_text)
        if self.build == "native-asan":
            assert b"ERROR: AddressSanitizer" not in result.stderr, result.stderr.decode(errors="replace")
            assert b"ERROR: LeakSanitizer" not in result.stderr, result.stderr.decode(errors="replace")
            assert b"runtime error" not in result.stderr, result.stderr.decode(errors="replace")
        return result

    def exit_code(self, code):
        """The code as this build's exit status shows it: all 32 bits under
        Wine (through the launcher), the low 8 bits on Linux."""
        return code if self.windows else code & 0xFF


_unnamed_runs = itertools.count(1)


def run_to_files(command, scratch, name=None, env=None, cwd=None, timeout=180, stdout=None, merged=False,
                 preexec=None, check=False):
    """Runs command with its output in scratch/<name>.out and .err, never a
    pipe: Wine's background services may hold a pipe open long after the
    program ended. stdout: a file object or descriptor that standard output
    goes to instead (Ran.stdout is then empty); merged: standard error goes
    to the same file as standard output. check: the code must be 0."""
    name = name or "run-%d" % next(_unnamed_runs)
    out = scratch / (name + ".out")
    err = scratch / (name + ".err")
    with open(out, "wb") as o, open(err, "wb") as e:
        proc = subprocess.run([os.fspath(part) if isinstance(part, os.PathLike) else part for part in command],
                              stdout=o if stdout is None else stdout,
                              stderr=o if merged else e, stdin=subprocess.DEVNULL, cwd=str(cwd or scratch),
                              env=env, timeout=timeout, preexec_fn=preexec)
    ran = Ran(proc.returncode, out.read_bytes(), err.read_bytes())
    assert not check or ran.code == 0, (command, ran)
    return ran


def run_windows(args, scratch, name=None, launcher=None, around=(), detached=False, check=False, **options):
    """Runs a Windows program (args[0], a Windows or Unix path, or a name
    Wine finds) under Wine; options as for run_to_files. launcher: a
    zmx_exitcode.exe, through which the code has all 32 bits, read
    Windows-side; without it the code is Wine's exit status, the low 8 bits.
    around: a Windows program and its arguments that runs the launcher (it
    hands on the rest of its command line); detached: the launcher starts
    the program with DETACHED_PROCESS, so it has no standard output."""
    name = name or "wine-%d" % next(_unnamed_runs)
    if launcher is None:
        ran = run_to_files([WINE_RUN] + list(args), scratch, name, check=check, **options)
        return ran
    codefile = scratch / (name + ".code")
    command = [WINE_RUN] + list(around) + [launcher] + (["-detached"] if detached else []) + [to_windows(codefile)]
    ran = run_to_files(command + list(args), scratch, name, **options)
    assert ran.code == 0, "launcher failed: %r" % ran
    ran.code = signed32(int(codefile.read_text().strip(), 16))
    assert not check or ran.code == 0, (args, ran)
    return ran


def user_environment(lang="C.UTF-8", **extra):
    """The environment of a run as a user makes it: the locale set, none of
    the variables that lead the tool to a test's library or scenario."""
    env = dict(os.environ, LANG=lang, LC_ALL=lang, **extra)
    for name in ("LD_LIBRARY_PATH", "ZMXMONAP_SCENARIO", "ZMXMONAP_JOURNAL"):
        env.pop(name, None)
    return env


def entry_points():
    """The library's entry points, in the order of their one list in
    monapi/zmxmonap.h (read as the substitute's CMakeLists.txt reads it)."""
    text = (ROOT / "monapi" / "zmxmonap.h").read_text()
    names = re.findall(r"\n  X\([^,\n]+, (ZMXMonAPI[A-Za-z]+),", text)
    assert names, "no entry points in monapi/zmxmonap.h"
    return names


def path_block(members, locale=b"en"):
    """The path block for CompUnicode members, laid out independently of the
    tool: header, offsets, four zero bytes, texts, then 4n zero bytes."""
    n = len(members)
    total = 19 + 8 * n + sum(len(m) + 1 for m in members)
    head = struct.pack("<I", total) + b"\x01" + locale.ljust(6, b"\0") + struct.pack("<I", n)
    position = 19 + 4 * n
    offsets = b""
    texts = b""
    for m in members:
        offsets += struct.pack("<I", position)
        texts += m + b"\0"
        position += len(m) + 1
    block = head + offsets + b"\0" * 4 + texts + b"\0" * (4 * n)
    assert len(block) == total
    return block


def node_entry(gui, symbolic, length=None, pad=0):
    """A NodeEntry in locale "en", a leaf of string data: entryLength, one
    byte 0xa5 nobody reads, the locale's six bytes, isLeaf 1, dataType 2,
    the offsets of its two texts (21 and behind the first), the texts, then
    pad bytes 0xee. length overrides entryLength (signed)."""
    g, s = encode(gui) + b"\0", encode(symbolic) + b"\0"
    size = 21 + len(g) + len(s) + pad
    return (struct.pack("<i", size if length is None else length) + b"\xa5" + encode("en").ljust(6, b"\0")
            + b"\x01\x02" + struct.pack("<II", 21, 21 + len(g)) + g + s + b"\xee" * pad)


def node_list(members, *entries):
    """A NodeList: headerLength 17, five bytes 0xa5 nobody reads, members,
    rc 0, then the entries."""
    return struct.pack("<I", 17) + b"\xa5" * 5 + struct.pack("<ii", members, 0) + b"".join(entries)


def probe_fields(output):
    """zmx_envprobe's "name=value" lines as a dict: names as texts, values
    as bytes (in the ANSI code page under Wine)."""
    result = {}
    for line in output.splitlines():
        name, _, value = line.partition(b"=")
        result[name.decode()] = value
    return result


def journal_paths(result):
    """The path blocks the substitute received, in call order."""
    return [bytes.fromhex(m) for m in re.findall(r"path=([0-9a-f]+)", result.journal)]


def calls(result):
    """The journal lines without their path dumps, for comparing call order."""
    return [re.sub(r"path=[0-9a-f]+", "path=*", line) for line in result.journal_lines]


def quote(text):
    """A scenario string value."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def node(gui, symbolic, leaf=0, type_=1, locale="en"):
    return "node gui=%s locale=%s symbolic=%s leaf=%d type=%d" % (quote(gui), quote(locale), quote(symbolic),
                                                                   leaf, type_)


def node_lines(index, gui, locale, symbolic, leaf, type_name):
    return ("\tNode %d\n"
            "\t        - GUI Name      = %s\n"
            "\t        - GUI Locale    = %s\n"
            "\t        - Symbolic Name = %s\n"
            "\t        - isLeaf        = %s\n"
            "\t        - NodeData Type = %s\n") % (index, gui, locale, symbolic, leaf, type_name)


def usage_bytes():
    """The tool's usage text (tests/e2e/usage.txt), its -CompUnicode example
    line filled in with the members' bytes."""
    line = b'     zmxmondm.exe -CompUnicode -data -path "%s" "%s"' % (encode("TALVIK"), encode("2872344980"))
    return (Path(__file__).parent / "usage.txt").read_text().encode("ascii").replace(b"@COMPUNICODE@", line)


def install_zmxcheck(tool, variant="testlib"):
    """zmxcheck beside the tool, with the library asked for (None: none)."""
    name = "zmxcheck.exe" if tool.windows else "zmxcheck"
    shutil.copy2(tool.bin / name, tool.dir / name)
    if variant:
        tool.install_library(variant)
    return tool.dir / name


def run_zmxcheck(tool, args, **kw):
    """zmxcheck installed by install_zmxcheck, run as the tool is."""
    r = tool.run(args, program=tool.dir / ("zmxcheck.exe" if tool.windows else "zmxcheck"), **kw)
    # Wine's start script is a shell script, which warns about a locale
    # the machine does not have before the program runs.
    r.stderr = b"".join(l for l in r.stderr.splitlines(True) if not l.startswith(b"bash: warning: setlocale"))
    return r
