#!/usr/bin/python3
"""Runs one set of command lines against two builds of the tool and shows
everything a caller could see that differs between them: standard output,
standard error, the exit code (all 32 bits under Wine), the scenario
zmxmonap's journal of calls, and the trace log with its backup.

  tools/samebytes.py --ref fee77ef               # that commit, built once into build/samebytes/
  tools/samebytes.py --against /other/checkout/build
  tools/samebytes.py --ref main --builds native -k list --verbose

The reference (--ref COMMIT: the commit's tree, taken with git archive and
built with the presets into build/samebytes/<commit>/src/build; or
--against ROOT: a build folder holding native/, win32/, ...) is compared
with this checkout's build/ (--build-root another). Each side installs its
own tool, ZMXUCD32 and zmxmonap (the scenario one from bin/testlib, or the
live one; --same-libraries: this side's zmxmonaps for both) into the same
folders, one side after the other, so paths in the output are the same on
both. Tracing is on unless a case turns it off.

Masked before comparing: the time and the process.thread ids of every
record header (in the log and on standard output), and with --mask-lines
the line number a record names. Cases marked live read this machine's
monitors: their digits are masked too.

Exit status: 0 when every case gave the same bytes, 1 when any differed,
2 when something could not be run.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
PRESETS = ("native", "win32", "native-asan")
# What --ref builds: the tool, what ships beside it, and the test zmxmonaps.
TARGETS = ["zmxmondm", "zmxucd32", "zmxmonap", "zmxmonap_test_all"]

READY = "handle handle=0x2A\nmetadata rate=50\n"


def die(message):
    print("samebytes: " + message, file=sys.stderr)
    sys.exit(2)


def case(name, args, scenario=None, lib="testlib", **extra):
    c = {"name": name, "args": args, "scenario": scenario, "lib": lib, "trace": True, "lang": "C.UTF-8",
         "env": {}, "settings": None, "files": {}, "inst_files": {}, "stdout": None, "builds": None,
         "live": False}
    c.update(extra)
    return c


def nodes(*lines):
    return "nodelist\n" + "".join(
        'node gui="%s" locale="%s" symbolic="%s" leaf=%d type=%d\n' % line for line in lines)


CASES = [
    # Command lines that end before or at the library.
    case("usage-no-args", []),
    case("usage-help", ["-ASCII", "-help", "-data"]),
    case("skipped-only", ["-bogus", "x"]),
    case("path-before-encoding", ["-path", "m", "-ASCII"]),
    case("two-encodings", ["-ASCII", "-UTF8", "-data", "-path", "m"]),
    case("data-without-member", ["-ASCII", "-data", "-path"]),
    case("data-without-path", ["-UTF8", "-data"]),
    case("options-any-case", ["-ascii", "-DATA", "-PaTh", "m"], READY + "data number=3\n"),
    case("no-library", ["-ASCII", "-list", "-path"], lib=None),
    case("entry-missing", ["-ASCII", "-list", "-path"], "nodelist\n", lib="testlib/no-ZMXMonAPIInit"),
    case("logdebug-missing", ["-ASCII", "-list", "-path"], "nodelist\n", lib="testlib/no-ZMXMonAPILogDebug"),
    case("init-fails", ["-ASCII", "-list", "-path"], "init 5\n"),
    case("scenario-unusable", ["-ASCII", "-list", "-path"], "bogus statement\n"),
    case("term-fails", ["-ASCII", "-data", "-path", "m"], READY + "data number=1\nterm 7\n"),
    # -data: every kind of value, the retries, and the early exits.
    case("data-number", ["-ASCII", "-data", "-path", "MON", "x y"], READY + "data number=12.5 time=0\n"),
    case("data-negative", ["-ASCII", "-data", "-path", "m"], READY + "data number=-3.14159 time=86400\n"),
    case("data-huge", ["-ASCII", "-data", "-path", "m"], READY + "data number=-1e300\n"),
    case("data-nan-bits", ["-ASCII", "-data", "-path", "m"], READY + "data bits=7ff8000000000000\n"),
    case("data-string-ascii", ["-ASCII", "-data", "-path", "m"], READY + 'data string="50% caf\u00e9"\n'),
    case("data-string-utf8", ["-UTF8", "-data", "-path", "m"], READY + 'data string="caf\u00e9 \u20ac\u4000"\n'),
    case("data-string-compunicode", ["-CompUnicode", "-data", "-path", "m"],
         READY + 'data string="(line\\nend) \u00e9"\n'),
    case("data-number-and-string", ["-UTF8", "-data", "-path", "m"], READY + 'data number=2 string="two"\n'),
    case("data-long-string", ["-ASCII", "-data", "-path", "m"], READY + 'data string="%s"\n' % ("s" * 1000)),
    case("data-string-hex", ["-ASCII", "-data", "-path", "m"], READY + "data stringhex=41ff0a00\n"),
    case("data-retries", ["-ASCII", "-data", "-path", "m"],
         READY + "data rc=1\ndata null\ndata flags=0 time=4294967295\ndata number=7 time=0\n"),
    case("data-rate-zero", ["-ASCII", "-data", "-path", "m"], "handle\nmetadata rate=0\ndata rc=1\ndata number=1\n"),
    case("handle-rc", ["-ASCII", "-data", "-path", "m"], "handle rc=5\n"),
    case("handle-rc-negative", ["-ASCII", "-data", "-path", "m"], "handle rc=-1\n"),
    case("handle-null", ["-ASCII", "-data", "-path", "m"], "handle null\n"),
    case("metadata-rc", ["-ASCII", "-data", "-path", "m"], "handle\nmetadata rc=1\n"),
    case("metadata-null", ["-ASCII", "-data", "-path", "m"], "handle\nmetadata null\n"),
    case("members-every-encoding", ["-data", "-ASCII", "-path", "a", "", "\u00e9", "-list", "-path", "b", "-5", "c"],
         READY + "data number=1\n"),
    case("members-compunicode", ["-CompUnicode", "-data", "-path", "TALVIK", "2872344980"], READY + "data number=1\n"),
    # -list: node kinds, odd bytes, empty and refused lists.
    case("list-root", ["-ASCII", "-list", "-path"],
         nodes(("CPU Monitors", "en", "TALVIK", 0, 3), ("Util 100%", "de", "2872344980", 2, 1),
               ("caf\u00e9", "fr", "s", 1, 2), ("x", "", "", 255, 0))),
    case("list-utf8", ["-UTF8", "-list", "-path", "a", "b"], nodes(("caf\u00e9 \u20ac", "en", "\u4000", 1, 2))),
    case("list-compunicode", ["-CompUnicode", "-list", "-path", "a"], nodes(("(x)", "en", "y", 1, 1))),
    case("list-generated", ["-ASCII", "-list", "-path", "m"], "nodelist generate=300\n"),
    case("list-empty", ["-ASCII", "-list", "-path"], "nodelist\n"),
    case("list-null", ["-ASCII", "-list", "-path"], "nodelist null\n"),
    case("list-rc", ["-ASCII", "-list", "-path"], "nodelist rc=3\n"),
    case("list-members-fewer", ["-ASCII", "-list", "-path"], "nodelist members=1 generate=3\n"),
    case("list-short-entry", ["-ASCII", "-list", "-path"],
         "nodelist hex 11000000 a5a5a5a5a5 03000000 00000000\n"
         "hex 00000000 a5 656e00000000 01 02 15000000 17000000 4100 4200\n"),
    case("list-full-locale", ["-ASCII", "-list", "-path"],
         'nodelist\nnode gui="g" localehex=616263646566 symbolic="s" leaf=1 type=2\n'),
    case("data-wins-over-list", ["-ASCII", "-list", "-data", "-path", "m"], READY + "data number=1\n"),
    # Response files and arguments the scan skips.
    case("response-file", ["-ASCII", "@args.rsp"], READY + "data number=5\n",
         files={"args.rsp": b'-data -path "a b" c\r\n'}),
    case("response-nested-missing", ["@outer.rsp", "@missing"], "nodelist\n",
         files={"outer.rsp": b"-UTF8 @inner.rsp", "inner.rsp": b"-list -path"}),
    case("long-and-odd-arguments", ["-UTF8", "-list", "-path", "", "m" * 3000, b"\xff\xfe\xc3", "-zz" * 100],
         ""),
    # The trace log: off, a folder as the switch, rotation, Clear, a log
    # that cannot be opened.
    case("untraced-data", ["-ASCII", "-data", "-path", "m"], READY + "data number=1\n", trace=False),
    case("untraced-clear", ["-ASCII", "-list", "-path"], "nodelist generate=2\n", trace=False,
         settings="Clear = true\n", inst_files={"zmxmonit.log": b"old\n"}),
    case("switch-folder", ["-ASCII", "-list", "-path"], "nodelist generate=2\n", trace="folder"),
    case("rotation", ["-ASCII", "-list", "-path"], "nodelist generate=40\n", settings="FileMax = 1K  # small\n",
         inst_files={"zmxmonit.log": b"x" * 900 + b"\n"}),
    case("clear", ["-ASCII", "-list", "-path"], "nodelist generate=1\n", settings="clear=TRUE\nFileMax=4K\n",
         inst_files={"zmxmonit.log": b"old line\n", "zmxmonit.bak": b"old backup\n"}),
    case("settings-odd", ["-ASCII", "-list", "-path"], "nodelist generate=1\n",
         settings="FileMax = 2048M\nbogus\n= 3\nClear = no\n"),
    case("log-unopenable", ["-ASCII", "-data", "-path", "m"], READY + "data number=1\n",
         inst_files={"zmxmonit.log/keep": b""}),
    case("stdout-full", ["-ASCII", "-list", "-path"], "nodelist generate=5\n", stdout="/dev/full"),
    case("usage-stdout-full", ["-help"], "", stdout="/dev/full"),
    # Locales: the decimal comma, a Turkish case mapping, a DBCS code page.
    case("locale-german-number", ["-ASCII", "-data", "-path", "m"], READY + "data number=12.5 time=0\n",
         lang="de_DE.UTF-8"),
    case("locale-turkish-options", ["-ascii", "-LIST", "-path", "m"], "nodelist generate=1\n",
         lang="tr_TR.ISO-8859-9"),
    case("locale-japanese-string", ["-ASCII", "-data", "-path", "\u8868"], READY + 'data string="\u8868\u793a"\n',
         lang="ja_JP.UTF-8"),
    case("timezone", ["-ASCII", "-data", "-path", "m"], READY + "data number=1 time=1700000000\n",
         env={"TZ": "CET-1CEST,M3.5.0,M10.5.0/3"}),
    # The live zmxmonap: the shape of what it answers (its digits masked).
    case("live-root", ["-ASCII", "-list", "-path"], lib="live", live=True),
    case("live-categories", ["-ASCII", "-list", "-path", "BRESKOTA"], lib="live", live=True),
    case("live-memory", ["-ASCII", "-data", "-path", "BRESKOTA", "Memory", "Available Bytes"], lib="live",
         live=True),
    case("live-unknown", ["-ASCII", "-data", "-path", "BRESKOTA", "No Such Thing"], lib="live", live=True),
    case("live-service", ["-ASCII", "-data", "-path", "DUNMORL", "ROOT\\CIMV2", 'Win32_Service.Name="NoSuchSvc"',
                          "State"], lib="live", live=True),
    case("live-os-version", ["-ASCII", "-data", "-path", "DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@",
                             "Version"], lib="live", live=True),
]

STAMP = rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"
HEADER = re.compile(STAMP + rb"( [0-9a-fA-F]+\.[0-9a-fA-F]+)? - ")
LINE = re.compile(rb"(\\com\\zmxmondm):\d+  ")


def mask(data, live, lines):
    data = HEADER.sub(lambda m: b"<time>" + (b" <ids>" if m.group(1) else b"") + b" - ", data)
    if lines:
        data = LINE.sub(rb"\1:<line>  ", data)
    if live:
        data = re.sub(rb"\d+", b"#", data)
    return data


def to_windows(path):
    return "Z:" + str(path).replace("/", "\\")


class Side:
    """One build of one checkout: where its programs are."""

    def __init__(self, label, root, build):
        self.label = label
        self.bin = Path(root) / build / "bin"
        self.build = build
        self.windows = build == "win32"
        self.exe_name = "zmxmondm.exe" if self.windows else "zmxmondm"
        self.ucd = "ZMXUCD32.dll" if self.windows else "libZMXUCD32.so"
        self.lib = "zmxmonap.dll" if self.windows else "libzmxmonap.so"

    def missing(self):
        need = [self.bin / self.exe_name, self.bin / self.ucd, self.bin / "testlib" / self.lib]
        return [str(p) for p in need if not p.exists()]


def locales(folder):
    """The locales the cases name, built for Linux runs (LOCPATH): a machine
    may have none but C installed."""
    folder.mkdir(parents=True, exist_ok=True)
    for name, source, charmap in (("de_DE.UTF-8", "de_DE", "UTF-8"), ("tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9"),
                                  ("ja_JP.UTF-8", "ja_JP", "UTF-8")):
        if not (folder / name).exists():
            subprocess.run(["localedef", "-i", source, "-f", charmap, str(folder / name)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder


def run_case(side, c, place, launcher, locpath, libraries):
    """Installs side's tool and ZMXUCD32 and the zmxmonap of libraries (a
    Side) into place (emptied first), runs case c there and returns what a
    caller sees, unmasked."""
    if place.exists():
        shutil.rmtree(place)
    inst, work = place / "inst", place / "work"
    inst.mkdir(parents=True)
    work.mkdir()
    shutil.copy2(side.bin / side.exe_name, inst)
    shutil.copy2(side.bin / side.ucd, inst)
    if c["lib"] == "live":
        shutil.copy2(libraries.bin / side.lib, inst)
    elif c["lib"]:
        shutil.copy2(libraries.bin / c["lib"] / side.lib, inst)
    for name, data in c["inst_files"].items():
        (inst / name).parent.mkdir(parents=True, exist_ok=True)
        (inst / name).write_bytes(data)
    for name, data in c["files"].items():
        (work / name).write_bytes(data)
    if c["trace"] == "folder":
        (inst / "zmxmondm.dbg").mkdir()
    elif c["trace"]:
        (inst / "zmxmondm.dbg").write_bytes(b"")
    if c["settings"] is not None:
        (inst / "zmxmonit.dbg").write_text(c["settings"])
    path = to_windows if side.windows else str
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZMXMONAP_")}
    env.update(LANG=c["lang"], LC_ALL=c["lang"], TZ="UTC", WINEDEBUG="-all")
    if not side.windows:
        env["LOCPATH"] = str(locpath)
    journal = place / "journal"
    if c["scenario"] is not None:
        (place / "scenario").write_text(c["scenario"], encoding="utf-8")
        env["ZMXMONAP_SCENARIO"] = path(place / "scenario")
        env["ZMXMONAP_JOURNAL"] = path(journal)
    env.update(c["env"])
    args = []
    for a in c["args"]:
        if side.windows and isinstance(a, str):
            a = a.encode("utf-8")
        args.append(a)
    exe = inst / side.exe_name
    codefile = place / "code"
    if side.windows:
        command = [str(WINE_RUN), str(launcher), to_windows(codefile), to_windows(exe)] + args
    else:
        command = [str(exe)] + args
    out, err = place / "stdout", place / "stderr"
    with open(c["stdout"] or out, "wb") as o, open(err, "wb") as e:
        proc = subprocess.run(command, stdout=o, stderr=e, stdin=subprocess.DEVNULL, cwd=str(work), env=env,
                              timeout=300)
    if side.windows:
        if proc.returncode != 0 or not codefile.exists():
            die("%s: the launcher failed (%d): %s" % (c["name"], proc.returncode, err.read_bytes()))
        code = "%08X" % int(codefile.read_text().strip(), 16)
    else:
        code = str(proc.returncode)

    def read(p):
        return p.read_bytes() if p.is_file() else b"<none>"

    seen = {"exit": code.encode(), "stdout": read(out) if not c["stdout"] else b"<to %s>" % c["stdout"].encode(),
            "stderr": read(err), "journal": read(journal), "log": read(inst / "zmxmonit.log"),
            "bak": read(inst / "zmxmonit.bak")}
    shutil.rmtree(place)
    return seen


def show(label, a, b, limit=20):
    def lines(data):
        return [repr(line)[2:-1] for line in data.splitlines(keepends=True)] or ["<empty>"]
    diff = list(difflib.unified_diff(lines(a), lines(b), "reference", "this", lineterm="", n=1))
    print("    %s differs:" % label)
    for line in diff[2:2 + limit]:
        print("      " + line)
    if len(diff) > 2 + limit:
        print("      ... %d more diff lines" % (len(diff) - 2 - limit))


def build_ref(commit, builds):
    """The commit's tree, built with the presets (tests off except the test
    substitutes), once: build/samebytes/<full commit>/src."""
    full = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--verify", commit + "^{commit}"],
                          capture_output=True, text=True)
    if full.returncode != 0:
        die("no commit %r" % commit)
    src = ROOT / "build" / "samebytes" / full.stdout.strip() / "src"
    if not (src / "CMakeLists.txt").exists():
        src.mkdir(parents=True, exist_ok=True)
        archive = subprocess.Popen(["git", "-C", str(ROOT), "archive", full.stdout.strip()], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", str(src)], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            die("git archive failed")
    for build in builds:
        if Side("ref", src / "build", build).missing():
            log = src / ("build-%s.log" % build)
            print("samebytes: building %s of %s (%s)" % (build, commit, log), flush=True)
            with open(log, "wb") as out:
                ok = (subprocess.run(["cmake", "--preset", build], cwd=src, stdout=out, stderr=out).returncode == 0
                      and subprocess.run(["cmake", "--build", "--preset", build, "--target"] + TARGETS, cwd=src,
                                         stdout=out, stderr=out).returncode == 0)
            if not ok:
                die("building %s of %s failed, see %s" % (build, commit, log))
    return src / "build"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--ref", help="a commit: its tree is built once into build/samebytes/")
    which.add_argument("--against", help="another checkout's build folder (holding native/, win32/)")
    parser.add_argument("--build-root", default=str(ROOT / "build"), help="this side's build folder")
    parser.add_argument("--builds", default="native,win32", help="comma-separated, of %s" % ", ".join(PRESETS))
    parser.add_argument("-k", dest="select", default="", help="only the cases whose name holds this text")
    parser.add_argument("--mask-lines", action="store_true", help="mask the source line a record names")
    parser.add_argument("--same-libraries", action="store_true",
                        help="both sides run this side's zmxmonaps: only the tool and ZMXUCD32 differ")
    parser.add_argument("--list", action="store_true", help="list the cases and stop")
    parser.add_argument("--verbose", action="store_true", help="name every case, the same ones too")
    parser.add_argument("--show", action="store_true", help="print what this side's runs gave, masked")
    opts = parser.parse_args()
    cases = [c for c in CASES if opts.select in c["name"]]
    if opts.list:
        for c in cases:
            print("%-28s %s" % (c["name"], " ".join(a if isinstance(a, str) else repr(a) for a in c["args"])))
        return 0
    if not opts.ref and not opts.against:
        parser.error("one of --ref and --against is needed")
    builds = [b for b in opts.builds.split(",") if b]
    for b in builds:
        if b not in PRESETS:
            die("unknown build %r" % b)
    reference = build_ref(opts.ref, builds) if opts.ref else Path(opts.against)
    os.environ.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    os.environ["WINEARCH"] = "win32"
    if "win32" in builds:
        subprocess.run([str(ROOT / "tools" / "wine-server.sh")], check=True)
    differing = 0
    total = 0
    with tempfile.TemporaryDirectory(prefix="samebytes.") as tmp:
        tmp = Path(tmp)
        locpath = locales(tmp / "locales")
        for build in builds:
            ref, this = Side("reference", reference, build), Side("this", opts.build_root, build)
            for side in (ref, this):
                if side.missing():
                    die("%s %s lacks %s" % (side.label, build, ", ".join(side.missing())))
            launcher = this.bin / "testtools" / "zmx_exitcode.exe"
            if this.windows and not launcher.exists():
                die("%s is needed for the full exit codes" % launcher)
            print("== %s: %s against %s" % (build, this.bin, ref.bin), flush=True)
            for c in cases:
                if c["builds"] and build not in c["builds"]:
                    continue
                total += 1
                place = tmp / "case"
                seen = [run_case(side, c, place, launcher, locpath, this if opts.same_libraries else side)
                        for side in (ref, this)]
                different = [k for k in seen[0]
                             if mask(seen[0][k], c["live"], opts.mask_lines) !=
                             mask(seen[1][k], c["live"], opts.mask_lines)]
                if different:
                    differing += 1
                    print("  DIFFERS %s: %s" % (c["name"], ", ".join(different)))
                    for k in different:
                        show(k, mask(seen[0][k], c["live"], opts.mask_lines),
                             mask(seen[1][k], c["live"], opts.mask_lines))
                if opts.show:
                    for k, v in seen[1].items():
                        print("    %s: %s" % (k, mask(v, c["live"], opts.mask_lines)[:3000]))
                if different:
                    pass
                elif opts.verbose:
                    print("  same    %s (exit %s)" % (c["name"], seen[1]["exit"].decode()))
    print("samebytes: %d of %d cases differ" % (differing, total))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
