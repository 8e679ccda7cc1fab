"""The usage text's examples against the bundled live monitors, as a user
types them."""
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from codec import encode
from helpers import ROOT

CPU = ["TALVIK", "2872344980"]
CIM_FULL = ["DUNMORL", "ROOT\\CIMV2", "CIM_ManagedSystemElement", "CIM_LogicalElement", "CIM_LogicalDevice",
            "CIM_Processor", "Win32_Processor", 'Win32_Processor.DeviceID="CPU0"', "LoadPercentage"]
CIM_SHORT = ["DUNMORL", "ROOT\\CIMV2", 'Win32_Processor.DeviceID="CPU0"', "LoadPercentage"]
NUMBER = re.compile(rb"^-?\d+\.\d\d$")


def percent(result):
    assert NUMBER.match(result.stdout), result
    value = float(result.stdout)
    assert 0.0 <= value <= 100.0
    return value


@pytest.mark.parametrize("encoding", ["-ASCII", "-UTF8", "-CompUnicode"])
def test_processor_utilization_in_each_encoding(tool, encoding):
    tool.install_library("live")
    members = [encode(m) for m in CPU] if encoding == "-CompUnicode" else CPU
    start = time.monotonic()
    r = tool.run([encoding, "-data", "-path"] + members)
    elapsed = time.monotonic() - start
    assert r.code == tool.exit_code(0)
    percent(r)
    # A rate takes one data-rate wait (1 s), not more.
    assert 0.9 < elapsed < 10


@pytest.mark.parametrize("path", [CIM_FULL, CIM_SHORT], ids=["full", "short"])
def test_cim_load_percentage(tool, path):
    tool.install_library("live")
    r = tool.run(["-ASCII", "-data", "-path"] + path)
    assert r.code == tool.exit_code(0)
    percent(r)


@pytest.mark.builds("native", "native-asan")
def test_processor_zero_interrupts_per_second(tool):
    # Wine counts no interrupts, so there the monitor never has a value.
    tool.install_library("live")
    r = tool.run(["-ASCII", "-data", "-path", "BRESKOTA", "Processor", "0", "Interrupts/sec"])
    assert r.code == tool.exit_code(0)
    assert NUMBER.match(r.stdout) and float(r.stdout) >= 0


@pytest.mark.parametrize("path, symbols", [
    ([], [b"TALVIK", b"BRESKOTA", b"DUNMORL"]),
    (["TALVIK"], [b"2872344980"]),
    (["BRESKOTA", "Process"], []),
])
def test_listings(tool, path, symbols):
    tool.install_library("live")
    r = tool.run(["-ASCII", "-list", "-path"] + path)
    assert r.code == tool.exit_code(0)
    lines = r.stdout.splitlines()
    assert lines and len(lines) % 6 == 0
    found = [l.split(b"= ", 1)[1] for l in lines if l.startswith(b"\t        - Symbolic Name = ")]
    for s in symbols:
        assert s in found
    assert all(l.rstrip(b"\r") in (b"\t        - GUI Locale    = en",) for l in lines if b"GUI Locale" in l)


def test_string_value_and_unknown_path(tool):
    tool.install_library("live")
    r = tool.run(["-UTF8", "-data", "-path", "DUNMORL", "ROOT\\CIMV2", 'Win32_Processor.DeviceID="CPU0"', "Name"])
    assert r.code == tool.exit_code(0) and r.stdout
    r = tool.run(["-ASCII", "-data", "-path", "TALVIK", "no such monitor"])
    assert r.code == tool.exit_code(-7) and r.stdout == b""
    r = tool.run(["-ASCII", "-list", "-path", "NOWHERE"])
    assert r.code == tool.exit_code(0) and r.stdout == b""


# Loaded by the live library only for the values that need them.
LATE_DLLS = ("iphlpapi.dll", "netapi32.dll", "advapi32.dll")


@pytest.mark.builds("win32")
def test_network_and_service_dlls_are_not_imported(tool):
    table = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(tool.bin / tool.library_file)],
                           capture_output=True, check=True).stdout.decode().lower()
    imported = re.findall(r"dll name: (\S+)", table)
    assert "kernel32.dll" in imported
    assert not set(imported) & set(LATE_DLLS), imported


@pytest.mark.builds("win32")
@pytest.mark.parametrize("path, wanted", [
    (["BRESKOTA", "Memory", "Available Bytes"], set()),
    (["DUNMORL", "ROOT\\CIMV2", "Win32_ComputerSystem", "NumberOfLogicalProcessors"], set()),
    # The registry reads come from kernel32.
    (["DUNMORL", "ROOT\\CIMV2", 'Win32_Processor.DeviceID="CPU0"', "Name"], set()),
    # IPHLPAPI brings in ADVAPI32 under Wine.
    (["BRESKOTA", "Network Interface", "lo", "Packets Received Errors"], {"iphlpapi.dll", "advapi32.dll"}),
    (["DUNMORL", "ROOT\\CIMV2", 'Win32_Service.Name="PlugPlay"', "State"], {"advapi32.dll"}),
    # NETAPI32 imports IPHLPAPI and ADVAPI32.
    (["DUNMORL", "ROOT\\CIMV2", "Win32_ComputerSystem", "Domain"], {"netapi32.dll", "iphlpapi.dll", "advapi32.dll"}),
], ids=["memory", "computer", "registry", "interface", "service", "workgroup"])
def test_a_value_loads_only_the_dlls_it_needs_and_from_the_system_folder(tool, path, wanted):
    tool.install_library("live")
    if path[-2] == "Win32_ComputerSystem":
        # The instance is named by the machine: find it in the listing.
        listing = tool.run(["-ASCII", "-list", "-path"] + path[:-1])
        instance = [l.split(b"= ", 1)[1].decode() for l in listing.stdout.splitlines()
                    if l.startswith(b"\t        - Symbolic Name = ")][0]
        path = path[:-1] + [instance, path[-1]]
    r = tool.run(["-ASCII", "-data", "-path"] + path, env={"WINEDEBUG": "+loaddll"})
    assert r.code == 0 and r.stdout, r
    loaded = {}
    for line in r.stderr.decode(errors="replace").splitlines():
        # Loaded L"C:\\windows\\system32\\nsi.dll" at 6F6C0000: builtin
        m = re.search(r'Loaded L"([^"]*)"', line)
        if m:
            where = m.group(1).replace("\\\\", "\\").lower()
            loaded[where.rsplit("\\", 1)[-1]] = where
    assert "zmxmonap.dll" in loaded
    assert {d for d in LATE_DLLS if d in loaded} == wanted
    for dll in wanted:
        assert loaded[dll] == "c:\\windows\\system32\\" + dll


def has_swap():
    with open("/proc/swaps") as swaps:
        return len(swaps.read().splitlines()) > 1


def test_a_monitor_that_cannot_have_a_value_answers_at_once(tool):
    """What the host does not have is refused at the handle (-7) at once,
    never waited for: a paging file on a host without one (Wine answers no
    paging file at all), interrupts where the system counts none (Wine), a
    link speed the kernel does not know (the loopback, natively)."""
    tool.install_library("live")
    paging = tool.run(["-ASCII", "-list", "-path", "BRESKOTA", "Paging File"])
    absent = tool.windows or not has_swap()
    assert paging.code == 0 and (paging.stdout == b"") == absent, paging
    cases = []
    if absent:
        cases.append(["BRESKOTA", "Paging File", "_Total", "% Usage"])
    cases.append(["BRESKOTA", "Processor", "0", "Interrupts/sec"] if tool.windows else
                 ["BRESKOTA", "Network Interface", "lo", "Current Bandwidth"])
    for path in cases:
        start = time.monotonic()
        r = tool.run(["-ASCII", "-data", "-path"] + path)
        assert (r.code, r.stdout) == (tool.exit_code(-7), b""), (path, r)
        assert time.monotonic() - start < 5, path


def test_the_shipped_export_configuration_ends_with_0(tool, tmp_path):
    """Every line of the shipped export example has its value on this host,
    which has no paging file: no line waits, and the run ends with 0."""
    name = "zmxcheck.exe" if tool.windows else "zmxcheck"
    shutil.copy2(tool.bin / name, tool.dir / name)
    tool.install_library("live")
    config = tool.work / "zmxcheck-export.conf"
    shutil.copy2(ROOT / "engines" / "prometheus" / "zmxcheck-export.conf", config)
    start = time.monotonic()
    r = tool.run(["export", "-o", "out.prom", "--config", "zmxcheck-export.conf"], program=tool.dir / name)
    elapsed = time.monotonic() - start
    text = (tool.work / "out.prom").read_text()
    assert r.code == 0, (r, text)
    assert not [l for l in text.splitlines() if l.startswith("zmxcheck_up") and l.endswith(" 0")], text
    # The rates' one interval, not a bound spent waiting.
    assert elapsed < (10 if tool.windows else 1.9), elapsed
    if not has_swap() or tool.windows:
        assert "zmx_paging_file_usage_percent" not in text


@pytest.mark.parametrize("counter", ["Free Megabytes", "% Free Space"])
def test_free_space_is_what_a_user_can_write(tool, counter):
    """Free space leaves root's reserve out (f_bavail), as df's Available
    does, natively for "/" and under Wine for the drive C: (the prefix's
    drive_c, on the file system Wine hands over with the same figures)."""
    tool.install_library("live")
    if tool.windows:
        prefix = Path(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
        disk, where = "C:", prefix / "drive_c"
    else:
        disk, where = "/", Path("/")
    before = os.statvfs(where)
    r = tool.run(["-ASCII", "-data", "-path", "BRESKOTA", "LogicalDisk", disk, counter])
    after = os.statvfs(where)
    assert r.code == 0 and NUMBER.match(r.stdout), r
    value = float(r.stdout)
    # Other builds write and delete on the same disk meanwhile.
    readings = [(s.f_bavail * s.f_frsize / 2**20) if counter == "Free Megabytes" else 100.0 * s.f_bavail / s.f_blocks
                for s in (before, after)]
    slack = 512 if counter == "Free Megabytes" else 0.5
    assert min(readings) - slack <= value <= max(readings) + slack, (value, readings)
