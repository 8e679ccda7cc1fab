"""The live monitors a fleet checks on every host (interfaces, memory and
paging, services, the computer system, the operating system), run as a user
runs the tool, against readings that are not ours: /proc, the Zabbix agent's
test mode natively, Wine's wmic and registry, and cmd.exe as a script's
client under Wine."""
import datetime
import os
import re
import shutil
import socket
import subprocess
import threading
import time

import pytest

import netns
from helpers import Tool, available_builds, run_windows, to_windows

CIM = ["DUNMORL", "ROOT\\CIMV2"]
NUMBER = re.compile(rb"^-?\d+\.\d\d$")
CIM_DATETIME = re.compile(r"^(\d{14})\.(\d{6})([+-])(\d{3})$")
SYMBOL = b"\t        - Symbolic Name = "
GUI = b"\t        - GUI Name      = "


def field(result, prefix):
    return [l[len(prefix):].rstrip(b"\r").decode("utf-8") for l in result.stdout.splitlines()
            if l.startswith(prefix)]


def symbols(result):
    return field(result, SYMBOL)


def number(result):
    assert result.code == 0 and NUMBER.match(result.stdout), result
    return float(result.stdout)


def text(result):
    assert result.code == 0 and result.stdout, result
    return result.stdout.decode("utf-8")


def data(tool, *path):
    return tool.run(["-UTF8", "-data", "-path"] + list(path))


def boot_seconds(cim):
    """The UTC moment, in seconds since 1970, of a CIM datetime."""
    m = CIM_DATETIME.match(cim)
    assert m, cim
    local = datetime.datetime.strptime(m.group(1), "%Y%m%d%H%M%S").replace(tzinfo=datetime.timezone.utc)
    offset = int(m.group(4)) * (-1 if m.group(3) == "-" else 1)
    return local.timestamp() - offset * 60


def proc_uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


# --- independent readers ----------------------------------------------------

def wine_output(args, tmp_path, check=True, cwd=None):
    """Standard output of a Windows program."""
    return run_windows(args, tmp_path, cwd=cwd, timeout=120, check=check).stdout


def wmic(args, tmp_path):
    """The rows of a wmic listing ("... get A,B") as dicts. wmic writes
    UTF-16 when its output is not a console. Wine's wmic puts the columns in
    the order of their names and at least two blanks between values, but its
    header does not line up with them (names run into each other)."""
    raw = wine_output(["wmic"] + args, tmp_path).decode("utf-16").lstrip("\ufeff")
    lines = [l for l in raw.replace("\r", "").split("\n") if l.strip()]
    names = sorted(args[-1].split(","), key=str.lower)
    rows = []
    for line in lines[1:]:
        values = re.split(r" {2,}", line.strip())
        assert len(values) == len(names), (names, line)
        rows.append(dict(zip(names, values)))
    return rows


def driver_services(tmp_path):
    """Services whose registry Type marks a kernel or file system driver
    (1, 2): Wine's wmic lists them as Win32_Service too, Windows keeps them
    in Win32_SystemDriver."""
    out = wine_output(["reg", "query", "HKLM\\System\\CurrentControlSet\\Services", "/s", "/v", "Type"],
                      tmp_path).decode("utf-8", "replace")
    drivers, key = set(), None
    for line in out.splitlines():
        if line.startswith("HKEY_"):
            key = line.rsplit("\\", 1)[1]
        m = re.match(r"\s+Type\s+REG_DWORD\s+0x([0-9a-fA-F]+)", line)
        if m and key and int(m.group(1), 16) in (1, 2):
            drivers.add(key)
    return drivers


class Agent:
    """The Zabbix agent's test mode: one item per run, no server needed."""

    def __init__(self, tmp_path):
        self.exe = shutil.which("zabbix_agentd") or "/usr/sbin/zabbix_agentd"
        assert os.path.exists(self.exe), "zabbix_agentd is missing (tools/setup.sh installs zabbix-agent)"
        self.conf = tmp_path / "agent.conf"
        self.conf.write_text("LogType=console\n")

    def get(self, key):
        # Test mode reads only this file (no Include of the packaged
        # folder), logs to the console and neither forks nor changes user:
        # it runs the same as root or as anybody else.
        r = subprocess.run([self.exe, "-c", str(self.conf), "-t", key], capture_output=True, timeout=30,
                           stdin=subprocess.DEVNULL)
        out = r.stdout.decode()
        m = re.search(r"\[([a-z])\|(.*)\]\s*$", out)
        assert r.returncode == 0 and m and m.group(1) != "m", (key, r.returncode, out, r.stderr.decode())
        return m.group(2)


def proc_net_dev(interface):
    with open("/proc/net/dev") as f:
        for line in f.read().splitlines()[2:]:
            name, fields = line.split(":", 1)
            if name.strip() == interface:
                values = [int(v) for v in fields.split()]
                return values[0], values[8]
    raise AssertionError("no %s in /proc/net/dev" % interface)


class Traffic:
    """Steady UDP traffic both ways over a veth pair of the test's own, at
    two paces (more sent than received, so that one counter read for the
    other shows), for at most `seconds` or until stopped: any one-second
    interval inside the run moves about the same number of bytes, and no
    other program's traffic crosses the pair."""

    def __init__(self, near, far, per_second=400, size=1200, back_per_second=200, back_size=600, seconds=8.0):
        (self.interface, self.near), (self.ns, self.far) = near, far
        self.per_second, self.size, self.seconds = per_second, size, seconds
        self.back = (back_per_second, back_size)
        self.stopping = threading.Event()
        self.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.receiver.bind((self.near, 0))
        self.receiver.settimeout(0.05)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sent = 0

    def _send(self):
        start = time.monotonic()
        payload = b"x" * self.size
        while not self.stopping.is_set():
            elapsed = time.monotonic() - start
            if elapsed >= self.seconds:
                break
            while self.sent < int(elapsed * self.per_second):
                self.sender.sendto(payload, (self.far, 9))
                self.sent += 1
            time.sleep(0.002)
        self.duration = time.monotonic() - start

    def _drain(self):
        while not self.stopping.is_set():
            try:
                self.receiver.recv(65536)
            except OSError:
                pass

    def __enter__(self):
        self.far_side = netns.far_side(self.ns, self.far, 9, self.near, self.receiver.getsockname()[1],
                                       self.back[0], self.back[1], self.seconds)
        self.threads = [threading.Thread(target=self._send), threading.Thread(target=self._drain)]
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        for t in self.threads:
            t.join()
        self.far_side.kill()
        self.far_side.wait()
        self.sender.close()
        self.receiver.close()


# --- tests ------------------------------------------------------------------

def test_interface_rates_agree_across_builds_and_with_the_kernel(request, tmp_path):
    """Bytes Received/sec, Bytes Sent/sec and Bytes Total/sec of an interface
    of the test's own, from every build at once (Wine's interface table reads
    the same Linux interfaces), during steady traffic over it: each equals
    the traffic's rate as /proc/net/dev and the agent count it."""
    builds = [b for b in available_builds(request.config) if b in ("native", "win32")]
    if not builds:
        pytest.skip("neither native nor win32 is built")
    with netns.veth() as (near, far):
        measure_rates(builds, near, far, tmp_path)


def measure_rates(builds, near, far, tmp_path):
    interface = near[0]
    runs = {}
    for build in builds:
        for counter in ("Bytes Received/sec", "Bytes Sent/sec", "Bytes Total/sec"):
            folder = tmp_path / ("%s-%d" % (build, len(runs)))
            folder.mkdir()
            tool = Tool(build, folder)
            tool.install_library("live")
            runs[(build, counter)] = tool
    agent = Agent(tmp_path) if "native" in builds else None
    results = {}

    def run(key):
        results[key] = runs[key].run(["-ASCII", "-data", "-path", "BRESKOTA", "Network Interface", interface, key[1]])

    def agent_counts():
        return int(agent.get("net.if.in[%s]" % interface)), int(agent.get("net.if.out[%s]" % interface))

    agent_before = agent_counts() if agent else None
    before = proc_net_dev(interface)
    with Traffic(near, far) as traffic:
        time.sleep(0.3)
        workers = [threading.Thread(target=run, args=(key,)) for key in runs]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    after = proc_net_dev(interface)
    # Uneven, so that a rate of one direction read from the other fails.
    assert after[1] - before[1] > 2 * (after[0] - before[0]) > 0
    for (build, counter), result in results.items():
        received, sent = after[0] - before[0], after[1] - before[1]
        moved = {"Bytes Received/sec": received, "Bytes Sent/sec": sent}.get(counter, received + sent)
        expected = moved / traffic.duration
        assert expected > 50000
        assert number(result) == pytest.approx(expected, rel=0.1), (build, counter)
    for counter in ("Bytes Received/sec", "Bytes Sent/sec", "Bytes Total/sec"):
        values = [number(results[(b, counter)]) for b in builds]
        assert max(values) == pytest.approx(min(values), rel=0.05), counter
    if agent:
        agent_after = agent_counts()
        assert agent_after[0] - agent_before[0] == pytest.approx(after[0] - before[0], rel=0.01)
        assert agent_after[1] - agent_before[1] == pytest.approx(after[1] - before[1], rel=0.01)


@pytest.mark.builds("native")
def test_against_the_agent(tool, tmp_path):
    tool.install_library("live")
    agent = Agent(tmp_path)
    # The agent gives the whole host name; the computer system's is the part before the first dot.
    host = agent.get("system.hostname").split(".")[0]
    assert symbols(tool.run(["-ASCII", "-list", "-path"] + CIM + ["Win32_ComputerSystem"])) == [
        'Win32_ComputerSystem.Name="%s"' % host]
    system = CIM + ['Win32_ComputerSystem.Name="%s"' % host]
    assert text(data(tool, *system, "Name")) == host
    assert text(data(tool, *CIM, "Win32_OperatingSystem=@", "CSName")) == host
    assert number(data(tool, *system, "TotalPhysicalMemory")) == int(agent.get("vm.memory.size[total]"))

    available = int(agent.get("vm.memory.size[available]"))
    assert number(data(tool, "BRESKOTA", "Memory", "Available Bytes")) == pytest.approx(available, abs=256 << 20)
    # Paging space is what the virtual memory size adds to the physical one.
    swap = int(agent.get("system.swap.size[,total]"))
    total_kb = number(data(tool, *CIM, "Win32_OperatingSystem=@", "TotalVirtualMemorySize"))
    visible_kb = number(data(tool, *CIM, "Win32_OperatingSystem=@", "TotalVisibleMemorySize"))
    assert (total_kb - visible_kb) * 1024 == pytest.approx(swap, abs=8192)
    free_swap = int(agent.get("system.swap.size[,free]"))
    free_kb = number(data(tool, *CIM, "Win32_OperatingSystem=@", "FreeVirtualMemory"))
    assert free_kb * 1024 == pytest.approx(int(agent.get("vm.memory.size[available]")) + free_swap, abs=256 << 20)
    uptime = int(agent.get("system.uptime"))
    assert number(data(tool, "BRESKOTA", "System", "System Up Time")) == pytest.approx(uptime, abs=3)
    # Free space as the agent's vfs.fs.size counts it (f_bavail, root's
    # reserve left out); its pfree divides by used + free instead, so the
    # percentage is the agent's free over its total. Other builds write on
    # the disk meanwhile.
    free = int(agent.get("vfs.fs.size[/,free]"))
    total = int(agent.get("vfs.fs.size[/,total]"))
    assert number(data(tool, "BRESKOTA", "LogicalDisk", "/", "Free Megabytes")) == pytest.approx(free / 2**20, abs=512)
    assert number(data(tool, "BRESKOTA", "LogicalDisk", "/", "% Free Space")) == pytest.approx(100 * free / total, abs=0.5)


@pytest.mark.builds("win32")
def test_computer_system_is_the_host(tool, tmp_path):
    tool.install_library("live")
    row = wmic(["computersystem", "get", "Name,NumberOfLogicalProcessors,TotalPhysicalMemory"], tmp_path)[0]
    name = row["Name"]
    assert name.lower() == socket.gethostname().split(".")[0].lower()
    instance = 'Win32_ComputerSystem.Name="%s"' % name
    assert symbols(tool.run(["-ASCII", "-list", "-path"] + CIM + ["Win32_ComputerSystem"])) == [instance]
    assert text(data(tool, *CIM, instance, "Name")) == name
    assert number(data(tool, *CIM, instance, "TotalPhysicalMemory")) == int(row["TotalPhysicalMemory"])
    assert number(data(tool, *CIM, instance, "NumberOfLogicalProcessors")) == int(row["NumberOfLogicalProcessors"])
    assert text(data(tool, *CIM, "Win32_OperatingSystem=@", "CSName")) == name
    os_row = wmic(["os", "get", "Version,BuildNumber,TotalVirtualMemorySize"], tmp_path)[0]
    assert text(data(tool, *CIM, "Win32_OperatingSystem=@", "Version")) == os_row["Version"]
    assert text(data(tool, *CIM, "Win32_OperatingSystem=@", "BuildNumber")) == os_row["BuildNumber"]
    assert number(data(tool, *CIM, "Win32_OperatingSystem=@", "TotalVirtualMemorySize")) == pytest.approx(
        int(os_row["TotalVirtualMemorySize"]), abs=1024)


@pytest.mark.builds("win32")
def test_batch_reads_every_service_as_wmic_shows_it(tool, tmp_path):
    """cmd.exe reads State and StartMode of each listed service with for /f,
    and the code of a service that does not exist, as a script does. The
    listing's names and display names, and the display name and process of
    each running service, are wmic's too."""
    tool.install_library("live")
    listing = tool.run(["-ASCII", "-list", "-path"] + CIM + ["Win32_Service"])
    services = [s[len('Win32_Service.Name="'):-1] for s in symbols(listing)]
    rows = {r["Name"]: r for r in
            wmic(["path", "Win32_Service", "get", "DisplayName,Name,ProcessId,StartMode,State"], tmp_path)}
    expected = {name: (r["State"], r["StartMode"]) for name, r in rows.items()}
    drivers = driver_services(tmp_path)
    assert sorted(services) == sorted(n for n in expected if n not in drivers)
    assert field(listing, GUI) == [rows[name]["DisplayName"] for name in services]
    running = [name for name in services if expected[name][0] == "Running"]
    assert running
    for name in running:
        member = 'Win32_Service.Name="%s"' % name
        assert text(data(tool, *CIM, member, "DisplayName")) == rows[name]["DisplayName"]
        assert number(data(tool, *CIM, member, "ProcessId")) == int(rows[name]["ProcessId"]) > 0

    out = tmp_path / "services.txt"
    lines = ["@echo off"]
    for name in services:
        member = '"Win32_Service.Name=""%s"""' % name
        for prop in ("State", "StartMode"):
            lines += ["set %s=" % prop,
                      "for /f \"delims=\" %%%%v in ('zmxmondm.exe -ASCII -data -path DUNMORL ROOT\\CIMV2 %s %s') "
                      "do set %s=%%%%v" % (member, prop, prop)]
        lines.append("echo %s,%%State%%,%%StartMode%%>> %s" % (name, to_windows(out)))
    lines += ['zmxmondm.exe -ASCII -data -path DUNMORL ROOT\\CIMV2 "Win32_Service.Name=""NoSuchService""" State',
              "echo missing,%%ERRORLEVEL%%>> %s" % to_windows(out),
              'for /f "delims=" %%v in (\'zmxmondm.exe -ASCII -data -path DUNMORL ROOT\\CIMV2 '
              '"Win32_ComputerSystem.Name=""%COMPUTERNAME%""" Name\') do echo host,%%v>> ' + to_windows(out)]
    batch = tool.dir / "services.bat"
    batch.write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))
    # cmd's own exit status is that of the last command: the lines say it all.
    wine_output(["cmd", "/c", to_windows(batch)], tmp_path, check=False, cwd=tool.dir)
    rows = [l.split(",") for l in out.read_text().splitlines()]
    assert rows[:-2] == [[name, expected[name][0], expected[name][1]] for name in services]
    assert rows[-2] == ["missing", "-7"]
    assert rows[-1][0] == "host" and rows[-1][1].lower() == socket.gethostname().split(".")[0].lower()


@pytest.mark.parametrize("path, wanted", [
    (["BRESKOTA"], {"Network Interface", "Paging File"}),
    (["BRESKOTA", "Network Interface"], {"lo"}),
    (["BRESKOTA", "Memory"], {"Commit Limit", "% Committed Bytes In Use"}),
    (CIM + ["CIM_ManagedSystemElement", "CIM_LogicalElement"], {"CIM_Service", "CIM_System"}),
    (CIM + ["CIM_Service", "Win32_BaseService"], {"Win32_Service"}),
    (CIM + ["CIM_System", "CIM_ComputerSystem", "CIM_UnitaryComputerSystem"], {"Win32_ComputerSystem"}),
], ids=lambda v: "/".join(v) if isinstance(v, list) else "")
def test_new_branches_list(tool, path, wanted):
    tool.install_library("live")
    r = tool.run(["-ASCII", "-list", "-path"] + path)
    assert r.code == 0
    assert wanted <= set(symbols(r))


def test_usage_examples_of_the_new_branches(tool):
    """The README's examples, with the interface and host of this machine."""
    tool.install_library("live")
    assert 0 < number(data(tool, "BRESKOTA", "Memory", "% Committed Bytes In Use")) <= 100
    assert number(data(tool, "BRESKOTA", "Network Interface", "lo", "Bytes Total/sec")) >= 0
    assert number(data(tool, "BRESKOTA", "Network Interface", "lo", "Packets Received Errors")) >= 0
    boot = text(data(tool, *CIM, "Win32_OperatingSystem=@", "LastBootUpTime"))
    assert boot_seconds(boot) == pytest.approx(time.time() - proc_uptime(), abs=3)
    assert text(data(tool, *CIM, "Win32_OperatingSystem=@", "Version"))
    name = symbols(tool.run(["-ASCII", "-list", "-path"] + CIM + ["Win32_ComputerSystem"]))
    assert len(name) == 1
    assert text(data(tool, *CIM, name[0], "NumberOfLogicalProcessors")) == "%d.00" % os.cpu_count()
    services = symbols(tool.run(["-ASCII", "-list", "-path"] + CIM + ["Win32_Service"]))
    if not tool.windows:
        assert services == []
        return
    # Wine gives a link speed of 0 and a workgroup; natively lo has no speed
    # and this host no domain, so those would wait out their minute.
    assert number(data(tool, "BRESKOTA", "Network Interface", "lo", "Current Bandwidth")) >= 0
    assert text(data(tool, *CIM, name[0], "Domain"))
    spooler = 'Win32_Service.Name="Spooler"'
    assert spooler in services
    assert text(data(tool, *CIM, spooler, "State")) in ("Running", "Stopped")
    assert text(data(tool, *CIM, spooler, "StartMode")) in ("Auto", "Manual", "Disabled")


@pytest.mark.builds("win32")
def test_a_service_without_a_display_name_is_listed_and_read(tool, tmp_path):
    """`sc create` without DisplayName= leaves the service none under Wine:
    the listing (which used to crash on it) names it by its key name, and
    its values read as wmic reads them."""
    tool.install_library("live")
    name = "zmxnodisplay%d" % (os.getpid() % 100000)
    wine_output(["sc", "create", name, "binPath=", "C:\\windows\\system32\\notepad.exe"], tmp_path)
    try:
        listing = tool.run(["-ASCII", "-list", "-path"] + CIM + ["Win32_Service"])
        assert listing.code == 0
        at = symbols(listing).index('Win32_Service.Name="%s"' % name)
        assert field(listing, GUI)[at] == name
        member = 'Win32_Service.Name="%s"' % name
        row = [r for r in wmic(["path", "Win32_Service", "get", "Name,StartMode,State"], tmp_path)
               if r["Name"] == name]
        assert row
        assert text(data(tool, *CIM, member, "Name")) == name
        assert text(data(tool, *CIM, member, "State")) == row[0]["State"]
        assert text(data(tool, *CIM, member, "StartMode")) == row[0]["StartMode"]
        r = data(tool, *CIM, member, "DisplayName")
        assert r.code == 0, r
    finally:
        wine_output(["sc", "delete", name], tmp_path, check=False)
