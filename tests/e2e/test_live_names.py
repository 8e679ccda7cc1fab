"""Instances of the live monitors whose names read alike, or hold what a
listing cannot show, each reached by its own listed name; a process handle
that outlives its process. The machines here have no such names, so the
tests make them: interfaces in a network namespace, processes that rename
themselves, a pid namespace whose next pid the test chooses."""
import os
import shutil
import subprocess
import sys
import threading
import time

import pytest

import netns
from helpers import WINE_RUN, to_windows

SYMBOL = b"\t        - Symbolic Name = "
REPLACEMENT = "\ufffd"


def symbols(stdout):
    lines = stdout.splitlines()
    # Six lines a node, whatever the names hold.
    assert len(lines) % 6 == 0 and all(lines[k].startswith(b"\tNode ") for k in range(0, len(lines), 6)), stdout
    return [l[len(SYMBOL):].rstrip(b"\r").decode("utf-8") for l in lines if l.startswith(SYMBOL)]


def run_in(namespace, tool, args, timeout=60):
    """The native tool inside a network namespace."""
    r = subprocess.run(["ip", "netns", "exec", namespace, str(tool.exe)] + args, capture_output=True,
                       stdin=subprocess.DEVNULL, cwd=str(tool.work), timeout=timeout)
    return r


@pytest.mark.builds("native", "native-asan")
def test_interfaces_whose_names_read_alike_each_reach_their_own(tool):
    """ETH0 and eth0 differ in case alone; \\xff\\xfe and \\xff\\xfd both read
    as two replacement characters. Each gets its own steady traffic, of its
    own size, and each listed name must give its own interface's rate."""
    tool.install_library("live")
    names = [b"ETH0", b"eth0", b"\xff\xfe", b"\xff\xfd"]
    with netns.namespace("i") as ns:
        # Each a veth whose peer (zpK) has no address; a fixed neighbour
        # entry lets datagrams to 10.77.K.2 leave by it without asking.
        for k, name in enumerate(names):
            ip = ["ip", "netns", "exec", ns, "ip"]
            subprocess.run(ip + ["link", "add", name, "type", "veth", "peer", "name", "zp%d" % k], check=True)
            subprocess.run(ip + ["addr", "add", "10.77.%d.1/24" % k, "dev", name], check=True)
            subprocess.run(ip + ["link", "set", name, "up"], check=True)
            subprocess.run(ip + ["link", "set", "zp%d" % k, "up"], check=True)
            subprocess.run(ip + ["neigh", "add", "10.77.%d.2" % k, "lladdr", "02:00:00:00:00:0%d" % k, "dev", name],
                           check=True)
        listing = run_in(ns, tool, ["-UTF8", "-list", "-path", "BRESKOTA", "Network Interface"])
        assert listing.returncode == 0, listing
        twice = REPLACEMENT * 2
        listed = [n for n in symbols(listing.stdout) if n != "lo" and not n.startswith("zp")]
        assert listed == ["ETH0", "eth0", twice, twice + "#1"]

        # Datagrams of 1000, 2000, 3000 and 4000 bytes, 100 a second each.
        sender = subprocess.Popen(["ip", "netns", "exec", ns, sys.executable, "-c", r"""
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
start = time.monotonic(); n = 0
while time.monotonic() - start < 6:
    while n < int((time.monotonic() - start) * 100):
        for k in range(4): s.sendto(b"z" * (1000 * (k + 1)), ("10.77.%d.2" % k, 9))
        n += 1
    time.sleep(0.002)
"""], stdin=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            results = {}

            def measure(name):
                results[name] = run_in(ns, tool, ["-UTF8", "-data", "-path", "BRESKOTA", "Network Interface", name,
                                                  "Bytes Sent/sec"])

            workers = [threading.Thread(target=measure, args=(n,)) for n in listed]
            for w in workers:
                w.start()
            for w in workers:
                w.join()
        finally:
            sender.kill()
            sender.wait()
    for k, name in enumerate(["ETH0", "eth0", twice, twice + "#1"]):
        r = results[name]
        assert r.returncode == 0 and r.stdout, (name, r)
        # The datagram with its UDP, IP and Ethernet headers, 100 a second.
        assert float(r.stdout) == pytest.approx(100 * (1000 * (k + 1) + 42), rel=0.25), name


@pytest.fixture
def renamed_processes():
    """Natively: sleepers that give themselves names (a process may write
    its own /proc/self/comm), killed at the end by their pids."""
    started = []

    def start(name):
        p = subprocess.Popen([sys.executable, "-c",
                              "import sys, time\n"
                              "open('/proc/self/comm', 'wb').write(sys.argv[1].encode('latin-1'))\n"
                              "print('ready', flush=True)\n"
                              "time.sleep(60)\n", name.decode("latin-1")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        started.append(p)
        assert p.stdout.readline().strip() == b"ready"
        return p.pid

    yield start
    for p in started:
        p.kill()
        p.wait()


@pytest.mark.builds("native", "native-asan")
def test_processes_named_alike_or_with_line_breaks_each_reach_their_own(tool, renamed_processes):
    tool.install_library("live")
    pids = {name: renamed_processes(name) for name in (b"CaseP", b"casep", b"a\nb\tc\rd", b"\xff\xfe", b"\xff\xfd")}
    r = tool.run(["-UTF8", "-list", "-path", "BRESKOTA", "Process"])
    assert r.code == 0
    listed = symbols(r.stdout)
    breaks = "a%sb%sc%sd" % (REPLACEMENT, REPLACEMENT, REPLACEMENT)
    twice = REPLACEMENT * 2
    assert {"CaseP", "casep", breaks, twice, twice + "#1"} <= set(listed)
    # The two alike names in the order of their ids.
    alike = sorted([pids[b"\xff\xfe"], pids[b"\xff\xfd"]])
    wanted = {"CaseP": pids[b"CaseP"], "casep": pids[b"casep"], breaks: pids[b"a\nb\tc\rd"],
              twice: alike[0], twice + "#1": alike[1]}
    for name, pid in wanted.items():
        r = tool.run(["-UTF8", "-data", "-path", "BRESKOTA", "Process", name, "ID Process"])
        assert r.code == 0 and float(r.stdout) == pid, (name, r)


@pytest.mark.builds("win32")
def test_windows_processes_named_alike_each_reach_their_own(tool, tmp_path):
    """CaseP.exe and casep.exe (in two folders: Wine finds files without
    regard to case), each a program that holds a file for a while."""
    tool.install_library("live")
    holders, ready = [], []
    try:
        for k, name in enumerate(("CaseP", "casep")):
            folder = tmp_path / ("p%d" % k) / name
            folder.mkdir(parents=True)
            exe = folder / (name + ".exe")
            shutil.copy2(tool.bin / "testtools" / "zmx_lockhold.exe", exe)
            # Files of names apart in any case, for Wine's sake.
            ready.append(tmp_path / ("ready%d" % k))
            holders.append(subprocess.Popen([str(WINE_RUN), to_windows(exe), "write", to_windows(tmp_path / ("held%d" % k)),
                                             "30", to_windows(ready[-1])], stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 30
        while not all(f.exists() for f in ready):
            assert time.monotonic() < deadline, "the holders did not start"
            time.sleep(0.05)
        r = tool.run(["-UTF8", "-list", "-path", "BRESKOTA", "Process"])
        assert r.code == 0
        assert {"CaseP", "casep"} <= set(symbols(r.stdout))
        ids = {}
        for name in ("CaseP", "casep", "CASEP"):
            r = tool.run(["-UTF8", "-data", "-path", "BRESKOTA", "Process", name, "ID Process"])
            assert r.code == 0 and r.stdout, (name, r)
            ids[name] = float(r.stdout)
        assert ids["CaseP"] != ids["casep"]
        # Neither spelling: the first listed of the two.
        assert ids["CASEP"] in (ids["CaseP"], ids["casep"])
    finally:
        for p in holders:
            p.kill()
            p.wait()


REUSE = r"""
set -u
sleep 300 & victim=$!
"$TOOL" -UTF8 -data -path BRESKOTA Process sleep "% Processor Time" > "$OUT/late" 2>&1 & tool=$!
# The handle is taken at once; the value comes a second later.
sleep 0.3
kill $victim; wait $victim 2>/dev/null
# The next process of this namespace gets the victim's pid.
echo $((victim - 1)) > /proc/sys/kernel/ns_last_pid
/bin/sh -c 'while :; do :; done' & busy=$!
echo "$victim $busy" > "$OUT/pids"
# Asked anew, the pid's process has a value.
"$TOOL" -UTF8 -data -path BRESKOTA Process sh "% Processor Time" > "$OUT/fresh" 2>&1
( sleep 5; kill $tool 2>/dev/null ) & watch=$!
wait $tool; echo $? > "$OUT/late.code"
kill $busy $watch 2>/dev/null
"""


@pytest.mark.builds("native", "native-asan")
def test_a_handle_gives_no_value_once_its_pid_belongs_to_another_process(tool, tmp_path):
    """In a pid namespace of the test's own: a handle on a sleeping process,
    whose pid, once it has ended, goes to a busy one. The handle must not
    answer for the new process (it got 100 % from it); the tool waits for a
    value that never comes, and is stopped after 5 s."""
    if os.geteuid() != 0:
        pytest.skip("a pid namespace whose next pid is chosen needs root")
    tool.install_library("live")
    out = tmp_path / "reuse"
    out.mkdir()
    env = dict(os.environ, TOOL=str(tool.exe), OUT=str(out), LANG="C.UTF-8", LC_ALL="C.UTF-8")
    subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "/bin/bash", "-c", REUSE], env=env,
                   stdin=subprocess.DEVNULL, cwd=str(tool.work), timeout=60, check=True)
    victim, busy = (out / "pids").read_text().split()
    assert victim == busy, "the pid was not reused"
    fresh = (out / "fresh").read_bytes()
    # The busy loop shares the processors with whatever else runs (a loaded
    # machine gave it 40 %); the sleeper it replaced had 0.
    assert float(fresh) > 1, fresh
    assert (out / "late").read_bytes() == b""
    # Stopped by the watch (SIGTERM), not ended with a value or an error.
    assert (out / "late.code").read_text().strip() == "143"
