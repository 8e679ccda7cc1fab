"""The installation directories and the command-line scan over the real Win32
services, under 32-bit Wine: the registry key, global atoms named by /XCL:,
response files, DBCS paths under code page 932 and the user's locale.

The suite keeps a Wine prefix of its own (its registry is changed) under the
win32 build folder. ZMX_WIN32_BIN points at another build's bin folder.
"""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from helpers import ROOT, probe_fields, run_windows, to_windows

BIN = Path(os.environ.get("ZMX_WIN32_BIN", ROOT / "build" / "win32" / "bin"))
TOOLS = BIN / "testtools"
PROBE = TOOLS / "zmx_envprobe.exe"
ATOMRUN = TOOLS / "zmx_atomrun.exe"
REGSET = TOOLS / "zmx_regset.exe"
KEY = r"HKLM\SOFTWARE\Orvane\Vestrion\CurrentVersion"

pytestmark = pytest.mark.skipif(not (PROBE.exists() and ATOMRUN.exists() and REGSET.exists()),
                                reason="win32 build with the test helpers not found")



class Wine:
    def __init__(self, prefix, scratch):
        self.prefix = prefix
        self.scratch = scratch
        self.locales = None  # folder of glibc locales built for the suite

    def environment(self, lang):
        env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEARCH="win32", WINEDEBUG="-all",
                   LANG=lang, LC_ALL=lang)
        if self.locales:
            env["LOCPATH"] = str(self.locales)
        return env

    def wine(self, args, lang="C.UTF-8", cwd=None, check=True):
        """Runs a Windows program; returns its standard output as bytes."""
        return run_windows(args, self.scratch, env=self.environment(lang), cwd=cwd, timeout=120,
                           check=check).stdout

    def set_values(self, values, lang="C.UTF-8"):
        """Makes the installation key hold exactly values: name -> (type, text)."""
        self.wine(["reg", "delete", KEY, "/f"], lang, check=False)  # fails when there is no key: fine
        for name, (kind, text) in values.items():
            self.wine(["reg", "add", KEY, "/v", name, "/t", kind, "/d", text, "/f"], lang)

    def probe(self, args=(), lang="C.UTF-8", cwd=None, exe=PROBE):
        return probe_fields(self.wine([exe] + list(args), lang, cwd))


@pytest.fixture(scope="module")
def wine(tmp_path_factory):
    prefix = BIN.parent / "wineprefix-env"
    machine = Wine(prefix, tmp_path_factory.mktemp("env-win32"))
    # Creates the prefix on first use and keeps one server up for these
    # tests: a run then costs milliseconds.
    messages = machine.scratch / "wine-server.err"
    with open(messages, "wb") as e:
        started = subprocess.run([str(ROOT / "tools" / "wine-server.sh")], env=machine.environment("C.UTF-8"),
                                 stdin=subprocess.DEVNULL, stdout=e, stderr=e, timeout=300)
    assert started.returncode == 0, messages.read_text(errors="replace")
    yield machine
    machine.set_values({})
    subprocess.run(["wineserver", "-k"], env=machine.environment("C.UTF-8"), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


PROBE_DIR = (to_windows(TOOLS) + "\\").encode()
LONG = "C:\\" + "l" * 252  # 255 characters


@pytest.mark.parametrize("values, data, log, root", [
    ({}, PROBE_DIR, PROBE_DIR, PROBE_DIR),
    ({"Data": ("REG_SZ", r"C:\agent\data")}, b"C:\\agent\\data\\", b"C:\\agent\\data\\", PROBE_DIR),
    ({"Data": ("REG_SZ", "C:\\d\\"), "LogDir": ("REG_SZ", r"C:\log"), "Root": ("REG_SZ", r"C:\root")},
     b"C:\\d\\", b"C:\\log\\", b"C:\\root\\"),
    ({"Data": ("REG_EXPAND_SZ", r"%SystemRoot%\data"), "LogDir": ("REG_SZ", LONG + "x")},
     PROBE_DIR, PROBE_DIR, PROBE_DIR),
    ({"LogDir": ("REG_SZ", LONG), "Root": ("REG_EXPAND_SZ", r"C:\root")}, PROBE_DIR, LONG.encode() + b"\\", PROBE_DIR),
    ({"Data": ("REG_SZ", "data"), "LogDir": ("REG_SZ", r".\log"), "Root": ("REG_SZ", "Z:root")},
     PROBE_DIR, PROBE_DIR, PROBE_DIR),
], ids=["no key", "Data only", "all three", "expand and too long are absent", "255 characters",
        "not full paths are absent"])
def test_registry_values(wine, values, data, log, root):
    wine.set_values(values)
    f = wine.probe()
    assert f["programDir"] == PROBE_DIR
    assert (f["dataDir"], f["logDir"], f["rootDir"]) == (data, log, root)
    assert f["tempDataDir"] == root + b"tempdata\\"
    assert f["prodDataDir"] == root + b"proddata\\"
    # A log path past 259 characters is left empty rather than cut.
    path = log + b"zmxmonit.log"
    assert f["logDirPath"] == (path if len(path) <= 259 else b"")


@pytest.mark.parametrize("length, present", [(255, True), (256, False)])
def test_registry_value_without_its_terminator(wine, length, present):
    # Stored without the zero (reg add always adds one): 255 bytes still fit
    # the 256-byte buffer with a zero put behind them, 256 do not.
    wine.set_values({})
    text = "C:\\" + "u" * (length - 3)
    wine.wine([REGSET, KEY.partition("\\")[2], "Data", text])
    f = wine.probe()
    assert f["dataDir"] == (text.encode() + b"\\" if present else PROBE_DIR)


def test_option_values_from_the_command_line_and_a_response_file(wine, tmp_path):
    wine.set_values({"Data": ("REG_SZ", r"C:\data")})
    (tmp_path / "opts.rsp").write_bytes(b"-S:fromfile\r\n-UID:\"a b\"\t@opts.rsp\r\n")
    f = wine.probe(["-N:ipx:abcdefghi:jk", "-NDP:D:\\x", "@opts.rsp", "@missing.rsp", "-INIT"], cwd=tmp_path)
    assert f["optionN"] == b"ipx:abcdefghi.jk"
    assert (f["optionS"], f["optionUID"]) == (b"fromfile", b"a b")
    assert (f["dataDir"], f["logDir"]) == (b"D:\\x", b"C:\\data\\")
    assert (f["responseFileFailed"], f["initMode"]) == (b"1", b"1")


def test_current_directory(wine, tmp_path):
    wine.set_values({})
    assert wine.probe(cwd="/")["currentDir"] == b"Z:\\"
    assert wine.probe(cwd=tmp_path)["currentDir"] == (to_windows(tmp_path) + "\\").encode()


def test_atom_replaces_the_command_line(wine):
    wine.set_values({})
    out = wine.wine([ATOMRUN, "q.exe -L:atom -S:s", to_windows(PROBE), "-L:real"])
    f = probe_fields(out)
    assert (f["argText"], f["optionL"], f["optionS"]) == (b" -L:atom -S:s", b"atom", b"s")
    assert f["exit"] == b"0"


def test_unknown_atom_leaves_the_command_line(wine):
    f = wine.probe(["/XCL:49999", "-L:real"])
    assert (f["argText"], f["optionL"]) == (b" /XCL:49999 -L:real", b"real")


@pytest.fixture(scope="module")
def japanese(wine, tmp_path_factory):
    """ja_JP.UTF-8 for Wine. Without the glibc locale Wine still takes code
    page 932 from LANG, but reads file names and arguments as ASCII; a locale
    built for the suite (LOCPATH) gives it UTF-8 for those."""
    folder = tmp_path_factory.mktemp("locales")
    with open(os.devnull, "wb") as null:
        built = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", str(folder / "ja_JP.UTF-8")],
                               stdout=null, stderr=null).returncode == 0
    if not built:
        pytest.skip("localedef cannot build ja_JP.UTF-8")
    wine.locales = folder
    yield "ja_JP.UTF-8"
    wine.locales = None


def test_dbcs_paths_under_code_page_932(wine, japanese, tmp_path):
    """U+8868 is 0x95 0x5C in Shift-JIS: its trail byte is no backslash."""
    folder = tmp_path / "\u8868"
    folder.mkdir()
    exe = folder / "zmx\u8868.exe"
    shutil.copy2(PROBE, exe)
    lang = japanese
    wine.set_values({"Data": ("REG_SZ", "C:\\d\u8868")}, lang)
    f = wine.probe(lang=lang, exe=exe)
    folder_sjis = to_windows(folder).encode("cp932")
    assert f["programDir"] == folder_sjis + b"\\"
    assert f["dataDir"] == b"C:\\d\x95\x5c\\"
    assert f["logDirPath"] == b"C:\\d\x95\x5c\\zmxmonit.log"


@pytest.mark.parametrize("lang, decimal", [("C.UTF-8", b"1.50"), ("de_DE.UTF-8", b"1,50")])
def test_construction_leaves_the_users_locale(wine, lang, decimal):
    wine.set_values({})
    assert wine.probe(lang=lang)["decimal"] == decimal


def test_library_beside_a_dbcs_executable_is_found(wine, japanese, tmp_path):
    """The library search takes the executable's folder by characters too:
    cut at the 0x5C of U+8868 in the name, it would miss zmxmonap.dll."""
    folder = tmp_path / "\u8868"
    folder.mkdir()
    exe = folder / "zmx\u8868.exe"
    shutil.copy2(BIN / "zmxmondm.exe", exe)
    shutil.copy2(BIN / "ZMXUCD32.dll", folder / "ZMXUCD32.dll")
    shutil.copy2(BIN / "testlib" / "zmxmonap.dll", folder / "zmxmonap.dll")
    wine.set_values({}, japanese)
    code = tmp_path / "code"
    wine.wine([TOOLS / "zmx_exitcode.exe", to_windows(code), to_windows(exe), "-help"], japanese)
    assert code.read_text().strip() == "FFFFFF9D"  # -99: the usage text, so the library was ready
