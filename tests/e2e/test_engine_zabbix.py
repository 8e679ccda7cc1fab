"""The shipped template and UserParameter files inside Zabbix: a Zabbix
server with its database and API, agents that run zmxcheck through the
UserParameter files, natively and, as on a Windows host, the Win32 build
under Wine; what the server stores is read back through the API and
compared with the program's own reading, and the template's triggers are
brought to fire and to resolve.

Both agents run in a German locale: the numbers must reach the server as
numbers all the same."""
import contextlib
import json
import os
import re
import shutil
import subprocess
import time

import pytest

from helpers import ROOT, WINE_RUN, available_builds
from engines import (ENGINE_FILES, ENGINE_PREFIX, Zabbix, free_port, german_locale, install_program, running,
                     stop_wine, wait_for, wine_prefix)
import netns
from netns import Traffic, proc_net_dev

pytestmark = pytest.mark.engines

TEMPLATE = ENGINE_FILES / "zabbix" / "zmxmondm_template.yaml"
LINUX_PROGRAM = "/opt/zmxmondm/zmxcheck"
LINUX_ENGINES = "/opt/zmxmondm/engines/"
WINDOWS_PROGRAM = '"C:\\Program Files\\zmxmondm\\zmxcheck.exe"'
FAST, DISCOVERY = "zmx.batch.fast", "zmx.batch.discovery"
# Mount points whose names hold what the agent refuses in key parameters
# (and what cmd would expand): each is a supported item with a value.
ODD_NAMES = ['q"uote', "back\\slash", "br[ack]et", "dollar$x", "semi;co (p)*", "%TEMP%", "caf\u00e9 {x}"]


def node_id(name):
    """zmxcheck's id of a node: letters and digits as they are, every other
    byte of the UTF-8 _XX."""
    return "".join(chr(b) if chr(b).isascii() and chr(b).isalnum() else "_%02X" % b for b in name.encode())


def not_supported(item, reason):
    """Zabbix 6.0 shows a failed preprocessing step as "Preprocessing failed
    for: VALUE" (the master's document, cut short), then the step's number
    and its error: the reason."""
    assert item["state"] == "1", item
    assert re.match(r"(?s)^Preprocessing failed for: .*\n\d\. Failed: (.*)$", item["error"]).group(1) == reason, item


class Site:
    """The server with the template imported; hosts are added to it."""

    def __init__(self, zabbix):
        self.zabbix = zabbix
        self.api = zabbix.api
        self.api("configuration.import", {"format": "yaml", "source": TEMPLATE.read_text(), "rules": {
            "groups": {"createMissing": True}, "templates": {"createMissing": True},
            "valueMaps": {"createMissing": True}, "templateDashboards": {"createMissing": True},
            "templateLinkage": {"createMissing": True}, "items": {"createMissing": True},
            "discoveryRules": {"createMissing": True}, "triggers": {"createMissing": True},
            "graphs": {"createMissing": True}}})
        self.template = self.api("template.get", {"filter": {"host": ["zmxmondm monitors"]},
                                                  "output": ["templateid"]})[0]["templateid"]
        # The tests' pace: values and discoveries every few seconds, and
        # discovered items no longer found go at once. Hosts that need their
        # own pace set the macros on themselves.
        self.api("template.update", {"templateid": self.template, "macros": self.template_macros() + [
            {"macro": "{$ZMX.INTERVAL}", "value": "5s"}, {"macro": "{$ZMX.DISCOVERY.INTERVAL}", "value": "5s"},
            {"macro": "{$ZMX.LLD.LIFETIME}", "value": "0"}]})
        self.group = self.api("hostgroup.create", {"name": "zmx hosts"})["groupids"][0]

    def template_macros(self, leave=("{$ZMX.INTERVAL}", "{$ZMX.DISCOVERY.INTERVAL}", "{$ZMX.LLD.LIFETIME}")):
        macros = self.api("usermacro.get", {"hostids": [self.template], "output": ["macro", "value", "description"]})
        return [{k: m[k] for k in ("macro", "value", "description")} for m in macros if m["macro"] not in leave]

    def add_host(self, name, port, macros=()):
        return self.api("host.create", {
            "host": name, "groups": [{"groupid": self.group}], "templates": [{"templateid": self.template}],
            "interfaces": [{"type": 1, "main": 1, "useip": 1, "ip": "127.0.0.1", "dns": "", "port": str(port)}],
            "macros": [{"macro": m, "value": v} for m, v in macros]})["hostids"][0]

    def set_macro(self, host, macro, value):
        found = self.api("usermacro.get", {"hostids": [host], "filter": {"macro": macro}, "output": ["hostmacroid"]})
        if found:
            self.api("usermacro.update", {"hostmacroid": found[0]["hostmacroid"], "value": value})
        else:
            self.api("usermacro.create", {"hostid": host, "macro": macro, "value": value})

    def items(self, host):
        return {i["key_"]: i for i in self.api("item.get", {
            "hostids": [host], "output": ["itemid", "key_", "name", "value_type", "state", "error", "lastclock",
                                          "lastvalue", "flags"]})}

    def history(self, item, since=0, limit=100):
        """The item's values, newest first, as (clock with fraction, value)."""
        rows = self.api("history.get", {"itemids": [item["itemid"]], "history": int(item["value_type"]),
                                        "time_from": int(since), "sortfield": "clock", "sortorder": "DESC",
                                        "limit": limit, "output": "extend"})
        return [(int(r["clock"]) + int(r["ns"]) / 1e9, r["value"]) for r in rows]

    def settled(self, host, keys, timeout=90):
        """Waits until every item of keys exists and has either a value or
        an error; returns the host's items."""
        def done():
            items = self.items(host)
            if not set(keys) <= set(items):
                return None
            pending = [k for k in keys if items[k]["state"] == "0" and items[k]["lastclock"] == "0"]
            return None if pending else items
        return wait_for("values of %s" % sorted(keys), done, timeout, interval=0.5, daemon=self.zabbix.server)

    def problems(self, host):
        """The host's open problems, by the names of their triggers (a
        problem's own name is the trigger's event name)."""
        ids = [p["objectid"] for p in self.api("problem.get", {"hostids": [host], "output": ["objectid"]})]
        if not ids:
            return set()
        return {t["description"] for t in self.api("trigger.get", {"triggerids": ids, "output": ["description"],
                                                                   "expandDescription": True})}

    def problem_comes_and_goes(self, host, name, start, end, timeout=120):
        """start() brings the condition about, the problem called name must
        open; end() ends it, and the problem must close."""
        start()
        wait_for("the problem %r" % name, lambda: name in self.problems(host), timeout, interval=1,
                 daemon=self.zabbix.server)
        end()
        wait_for("the problem %r to resolve" % name, lambda: name not in self.problems(host), timeout, interval=1,
                 daemon=self.zabbix.server)


class Counted:
    """The program behind a wrapper that notes each run's start and end, so
    that the test can count the processes the agent starts and how long
    each one holds it."""

    def __init__(self, program, folder, wine=False):
        self.log = folder / "runs.log"
        self.path = folder / "zmxcheck-counted"
        self.path.write_text('#!/bin/sh\nstart=$(date +%%s.%%N)\n%s "$@"\nrc=$?\necho "$start $(date +%%s.%%N) $1" >>%s\n'
                             'exit $rc\n' % ("%s %s" % (WINE_RUN, program) if wine else program, self.log))
        self.path.chmod(0o755)

    def runs(self, since):
        """(start, seconds) of every run that started after since."""
        if not self.log.exists():
            return []
        rows = [line.split() for line in self.log.read_text().splitlines()]
        return [(float(a), float(b) - float(a)) for a, b, _ in rows if float(a) >= since]


def userparameters(source, target, program, engines):
    """The shipped file, with the installed program's path (and that of the
    engine files) replaced."""
    text = source.read_text()
    old = LINUX_PROGRAM if "linux" in source.name else WINDOWS_PROGRAM
    assert old in text
    text = text.replace(old, program)
    if engines:
        assert LINUX_ENGINES in text
        text = text.replace(LINUX_ENGINES, engines)
    target.write_text(text)
    return target


@contextlib.contextmanager
def odd_disks(folder):
    """Mount points of the test's own: each name of ODD_NAMES a bind mount
    of the folder, and "small", an ext4 file system of 4 MiB without
    reserved blocks, for the test to fill."""
    folder.mkdir()
    mounted = []
    try:
        image = folder.parent / "small.img"
        subprocess.run(["truncate", "-s", "4M", str(image)], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", str(image)], check=True, stdout=subprocess.DEVNULL)
        small = folder / "small"
        small.mkdir()
        subprocess.run(["mount", "-o", "loop", str(image), str(small)], check=True)
        mounted.append(small)
        for name in ODD_NAMES:
            (folder / name).mkdir()
            subprocess.run(["mount", "--bind", str(folder.parent), str(folder / name)], check=True)
            mounted.append(folder / name)
        yield small
    finally:
        for m in reversed(mounted):
            subprocess.run(["umount", "-l", str(m)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@pytest.fixture(scope="module")
def site(tmp_path_factory, request):
    """The server with its hosts: the Wine host's discovery and first
    values come in while the native host's cases run."""
    if os.geteuid() != 0:
        pytest.skip("mounting the test's own file systems needs root")
    folder = tmp_path_factory.mktemp("zabbix")
    wine = None
    try:
        with running(lambda engines: Zabbix(engines, folder)) as zabbix, odd_disks(folder / "disks") as small:
            site = Site(zabbix)
            site.small = small
            site.native = add_native(site, folder / "native")
            site.failing = add_failing(site, folder / "failing")
            if "win32" in available_builds(request.config):
                wine = wine_prefix()
                site.wine = add_wine(site, folder / "wine", wine)
            else:
                site.wine = None
            yield site
    finally:
        if wine:
            stop_wine(wine)


def add_native(site, folder):
    program = install_program("native", folder / "zmxmondm")
    german = german_locale(folder / "locale")
    counted = Counted(program, folder)
    conf = userparameters(ENGINE_FILES / "zabbix" / "zmxcheck-linux.conf", folder / "zmxcheck.conf",
                          str(counted.path), str(ENGINE_FILES) + "/")
    # Not the shipped file: what the agent's commands see of their locale.
    probe = folder / "probe.conf"
    probe.write_text("UserParameter=zmx.probe.tool,%s -ASCII -data -path BRESKOTA Memory "
                     "\"%% Committed Bytes In Use\"\n" % (ROOT / "build" / "native" / "bin" / "zmxmondm"))
    port, _ = site.zabbix.agent("native", conf, env=german, extra=[probe])
    host = site.add_host("zmx-native", port)
    return host, program, port, counted


def add_failing(site, folder):
    """A host whose zmxcheck finds no monitor API library (put back by the
    test), and that waits only 30 s for data."""
    program = install_program("native", folder / "zmxmondm")
    library = folder / "zmxmondm" / "libzmxmonap.so"
    library.rename(folder / "libzmxmonap.so")
    conf = userparameters(ENGINE_FILES / "zabbix" / "zmxcheck-linux.conf", folder / "zmxcheck.conf", program,
                          str(ENGINE_FILES) + "/")
    port, _ = site.zabbix.agent("failing", conf)
    host = site.add_host("zmx-failing", port, [("{$ZMX.NODATA.TIMEOUT}", "30s")])
    return host, folder / "libzmxmonap.so", library


def add_wine(site, folder, env):
    """An agent whose UserParameter file is the Windows one, each command
    run under Wine: the program and the engine files where the package
    installs them on 32-bit Windows, in the engines' own prefix; a service
    of the test's own, automatic and stopped."""
    installed = ENGINE_PREFIX / "drive_c" / "Program Files" / "zmxmondm"
    install_program("win32", installed)
    shutil.copytree(str(ENGINE_FILES), str(installed / "engines"), dirs_exist_ok=True)
    program = "C:\\Program Files\\zmxmondm\\zmxcheck.exe"
    env.update(german_locale(folder / "locale"))
    subprocess.run([str(WINE_RUN), "sc", "delete", "zmxstopped"], env=dict(os.environ, **env),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    sc = subprocess.run([str(WINE_RUN), "sc", "create", "zmxstopped", "binPath=", "C:\\windows\\notepad.exe",
                         "start=", "auto", "DisplayName=", "zmx test service"], env=dict(os.environ, **env),
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    assert sc.returncode == 0, sc.stdout
    counted = Counted(WINDOWS_PROGRAM, folder, wine=True)
    conf = userparameters(ENGINE_FILES / "zabbix" / "zmxcheck-windows.conf", folder / "zmxcheck.conf",
                          str(counted.path), None)
    port, _ = site.zabbix.agent("wine", conf, env=env, timeout=8)
    host = site.add_host("zmx-wine", port, [("{$ZMX.INTERVAL}", "10s"), ("{$ZMX.DISCOVERY.INTERVAL}", "10s")])
    return host, program, env, counted


@pytest.fixture
def native(site):
    return site.native


@pytest.fixture
def wine_host(site):
    if site.wine is None:
        pytest.skip("the win32 build is not among --builds")
    return site.wine


def batch(program, lines, wine=None):
    command = ([str(WINE_RUN)] if wine else []) + [program, "batch"] + lines
    r = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(wine or {})), timeout=60)
    assert r.returncode in (0, 1) and not r.stderr, r
    return json.loads(r.stdout)


def shipped_lines(name):
    return [l for l in (ENGINE_FILES / "zabbix" / name).read_text().splitlines() if l and not l.startswith("#")]


def test_the_template_holds_what_an_operator_needs(site):
    api, ids = site.api, {"templateids": [site.template]}
    items = api("item.get", dict(ids, output=["key_", "type", "master_itemid", "delay"]))
    masters = {i["itemid"]: i["key_"] for i in items if i["type"] == "0"}
    # Two processes per host: every other item and rule depends on them.
    assert sorted(masters.values()) == [DISCOVERY, FAST]
    assert all(masters.get(i["master_itemid"]) == FAST for i in items if i["type"] == "18")
    rules = api("discoveryrule.get", dict(ids, output=["key_", "type", "master_itemid"], selectFilter="extend"))
    assert {r["key_"]: masters.get(r["master_itemid"]) for r in rules} == {
        "zmx.disks.discovery": DISCOVERY, "zmx.interfaces.discovery": DISCOVERY, "zmx.services.discovery": DISCOVERY}
    assert all(r["filter"]["conditions"] for r in rules)
    prototypes = api("itemprototype.get", dict(ids, output=["key_", "type"]))
    assert prototypes and all(p["type"] == "18" for p in prototypes)
    # No key reaches the agent but the masters', and those take no parameter.
    assert all("[" not in k for k in masters.values())
    triggers = api("trigger.get", dict(ids, output=["description"]))
    assert len(triggers) == 6, triggers
    trigger_prototypes = api("triggerprototype.get", dict(ids, output=["description"], selectDependencies=["description"]))
    assert {t["description"]: [d["description"] for d in t["dependencies"]] for t in trigger_prototypes} == {
        "Disk {#NAME}: free space critically low": [],
        "Disk {#NAME}: free space low": ["Disk {#NAME}: free space critically low"],
        "Service {#GUINAME} ({#SERVICE}) is not running": []}
    assert {v["name"] for v in api("valuemap.get", {"hostids": [site.template], "output": ["name"]})} == {
        "Service state", "Service start mode"}
    assert len(api("graph.get", dict(ids, output=["name"]))) == 3
    assert len(api("graphprototype.get", dict(ids, output=["name"]))) == 2
    assert len(api("templatedashboard.get", dict(ids, output=["name"]))) == 1
    macros = {m["macro"] for m in api("usermacro.get", {"hostids": [site.template], "output": ["macro"]})}
    assert {"{$ZMX.CPU.UTIL.CRIT}", "{$ZMX.MEMORY.AVAILABLE.MIN}", "{$ZMX.DISK.PFREE.MIN.WARN}",
            "{$ZMX.SERVICE.STARTMODE.MATCHES}", "{$ZMX.NODATA.TIMEOUT}"} <= macros


def test_template_values_agree_with_the_program(site, native):
    """Stable values exactly or within what other processes cannot move;
    volatile ones against bounds that hold whatever runs beside, and
    against values of the same poll."""
    host, program, _, _ = native
    keys = ["zmx.processor.time", "zmx.memory.available", "zmx.memory.committed", "zmx.memory.commit.limit",
            "zmx.memory.commit.pused", "zmx.paging.pused", "zmx.system.uptime"]
    items = site.settled(host, keys)
    reading = batch(program, shipped_lines("zmxcheck-fast.conf"))
    # A host without swap has no paging file: not supported, with the reason.
    if "error" in reading["paging_usage"]:
        not_supported(items["zmx.paging.pused"], reading["paging_usage"]["error"])
        keys.remove("zmx.paging.pused")
    for k in keys:
        assert items[k]["state"] == "0", items[k]
    last = {k: float(items[k]["lastvalue"]) for k in keys}
    clock = {k: int(items[k]["lastclock"]) for k in keys}
    assert 0 <= last["zmx.processor.time"] <= 100
    total = int(re.search(r"MemTotal:\s+(\d+) kB", open("/proc/meminfo").read()).group(1)) * 1024
    assert 0 < last["zmx.memory.available"] <= total
    assert last["zmx.memory.commit.limit"] == pytest.approx(reading["commit_limit"]["value"], abs=1 << 20)
    assert last["zmx.system.uptime"] == pytest.approx(reading["up_time"]["value"] - (time.time() - clock[
        "zmx.system.uptime"]), abs=3 + 1)
    # One poll's values fit each other, however memory moves in between.
    assert len({clock[k] for k in keys}) == 1
    assert last["zmx.memory.commit.pused"] == pytest.approx(
        100 * last["zmx.memory.committed"] / last["zmx.memory.commit.limit"], abs=1)


def test_discovered_names_the_agent_refuses_have_values(site, native):
    host, program, _, _ = native
    names = [str(site.small.parent / n) for n in ODD_NAMES] + [str(site.small)]
    keys = ["zmx.disk.pfree[%s]" % node_id(n) for n in names] + ["zmx.disk.free[%s]" % node_id(n) for n in names]
    items = site.settled(host, keys)
    for k in keys:
        assert items[k]["state"] == "0", items[k]
        assert float(items[k]["lastvalue"]) > 0, items[k]
    # The name is the node's, whatever it holds.
    assert items["zmx.disk.free[%s]" % node_id(names[0])]["name"] == "Disk %s: free bytes" % names[0]
    # The file system of the test's own, with nothing written to it: exact.
    small = batch(program, ['d "BRESKOTA" "LogicalDisk" "%s" "Free Megabytes" *1048576' % site.small])["d"]["value"]
    assert float(items["zmx.disk.free[%s]" % node_id(str(site.small))]["lastvalue"]) == small
    # Linux has no service control manager: the rule finds nothing, and fails not.
    rules = {r["key_"]: r for r in site.api("discoveryrule.get", {"hostids": [host], "output": ["key_", "state", "error"]})}
    assert all(r["state"] == "0" for r in rules.values()), rules


def test_disk_free_low_at_two_levels(site, native):
    host, _, _, _ = native
    small = site.small
    key = "zmx.disk.pfree[%s]" % node_id(str(small))
    site.settled(host, [key])
    warning, critical = "Disk %s: free space low" % small, "Disk %s: free space critically low" % small
    filler = small / "filler"

    def fill(share):
        st = os.statvfs(str(small))
        size = int(st.f_blocks * st.f_frsize * share)
        with open(str(filler), "wb") as f:
            f.write(b"\0" * (size - (st.f_blocks - st.f_bavail) * st.f_frsize))
    # 85 % used: the warning alone.
    site.problem_comes_and_goes(host, warning, lambda: fill(0.85), lambda: filler.unlink())
    # 95 % used: the critical one, and the warning, which depends on it, not.
    fill(0.95)
    wait_for("the critical disk problem", lambda: critical in site.problems(host), 120, interval=1)
    time.sleep(12)
    assert warning not in site.problems(host)
    filler.unlink()
    wait_for("the disk problems to resolve", lambda: not {warning, critical} & site.problems(host), 120, interval=1)


def test_available_memory_low_by_the_hosts_threshold(site, native):
    host, _, _, _ = native
    name = "Lack of available memory"
    site.settled(host, ["zmx.memory.available"])
    assert name not in site.problems(host)
    site.problem_comes_and_goes(host, name, lambda: site.set_macro(host, "{$ZMX.MEMORY.AVAILABLE.MIN}", "1T"),
                                lambda: site.set_macro(host, "{$ZMX.MEMORY.AVAILABLE.MIN}", "20M"))


def test_one_process_per_host_per_poll(site, native):
    """The processes the agent starts do not grow with the items: two keys,
    each run once per its interval, none holding the agent longer than
    the slowest monitor (the paging file's 2 s where there is none)."""
    host, _, _, counted = native
    items = site.items(host)
    dependent = [i for i in items.values() if i["key_"] not in (FAST, DISCOVERY) and i["key_"].startswith("zmx.")]
    assert len(dependent) > 20
    start = time.time()
    time.sleep(30)
    runs = counted.runs(start)
    # Both masters every 5 s: 12 runs in 30 s, give or take a poll each.
    assert 10 <= len(runs) <= 14, runs
    assert max(seconds for _, seconds in runs) < 2.6, runs


def test_no_data_from_zmxcheck(site):
    host, moved, library = site.failing
    items = site.settled(host, [FAST])
    not_supported(items[FAST], "monitor API library not ready: zmxmonap could not be loaded")
    name = "No data from zmxcheck"
    # The host has waited since the site began: 30 s of no data.
    wait_for("the problem %r" % name, lambda: name in site.problems(host), 150, interval=1)
    moved.rename(library)
    wait_for("the problem %r to resolve" % name, lambda: name not in site.problems(host), 120, interval=1)


def test_commands_of_the_german_agent_see_its_locale(site, native):
    """The agent's locale is real: the tool, run by the same agent, prints
    its decimal comma; the template's float items have values all the same."""
    _, _, port, _ = native
    got = subprocess.run(["zabbix_get", "-s", "127.0.0.1", "-p", str(port), "-k", "zmx.probe.tool"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    assert re.match(rb"^\d+,\d\d\n?$", got.stdout), got


def test_interface_rates_agree_with_the_kernel(site, native):
    """An interface of the test's own is discovered, and its rates agree
    with the kernel's counters over steady traffic, uneven so that one
    direction read for the other shows."""
    host, _, _, _ = native
    with netns.veth() as (near, far):
        interface = near[0]
        site.set_macro(host, "{$ZMX.NET.IF.NAME.MATCHES}", "^%s$" % interface)
        keys = {c: "zmx.net.%s[%s]" % (c, node_id(interface)) for c in ("received", "sent", "total")}
        items = site.settled(host, list(keys.values()), timeout=60)
        with Traffic(near, far, seconds=16):
            time.sleep(0.5)
            before, start = proc_net_dev(interface), time.time()
            time.sleep(14)
            after, end = proc_net_dev(interface), time.time()
    received, sent = after[0] - before[0], after[1] - before[1]
    assert sent > 2 * received > 0
    moved = {"received": received, "sent": sent, "total": received + sent}
    for counter, key in keys.items():
        expected = moved[counter] / (end - start)
        # Each value covers the second before its clock.
        inside = [float(v) for clock, v in site.history(items[key], since=start) if start + 1.2 <= clock <= end]
        assert inside, (key, site.history(items[key], since=start - 10))
        for v in inside:
            assert v == pytest.approx(expected, rel=0.1), (counter, inside, expected)


def test_the_win32_program_under_wine_as_a_windows_agent_runs_it(site, wine_host):
    host, program, wine, counted = wine_host
    reading = batch(program, shipped_lines("zmxcheck-discovery.conf"), wine=wine)
    automatic = {s["cim_value"]: s for s in reading["services"] if s.get("value") == "Auto"}
    assert "zmxstopped" in automatic
    keys = ["zmx.service.state[%s]" % automatic[s]["id"] for s in automatic]
    items = site.settled(host, keys + ["zmx.memory.available", "zmx.system.uptime", "zmx.disk.pfree[C_3A]"],
                         timeout=150)
    for key in ("zmx.memory.available", "zmx.system.uptime", "zmx.disk.pfree[C_3A]"):
        assert items[key]["state"] == "0" and float(items[key]["lastvalue"]) > 0, items[key]
    # Manual and disabled services are not watched by default.
    others = [s for s in reading["services"] if s.get("value") != "Auto"]
    assert others and not [s for s in others if "zmx.service.state[%s]" % s["id"] in items]
    states = batch(program, shipped_lines("zmxcheck-fast.conf"), wine=wine)["service_state"]
    numbers = {"Running": "0", "Stopped": "6"}
    for s in states:
        key = "zmx.service.state[%s]" % s["id"]
        if key in items:
            assert items[key]["state"] == "0", items[key]
            assert items[key]["lastvalue"] == numbers.get(s["value"], items[key]["lastvalue"]), (s, items[key])
    assert items["zmx.service.state[%s]" % automatic["zmxstopped"]["id"]]["lastvalue"] == "6"
    # The stopped automatic service is a problem until it is gone (it
    # cannot run: its program is no service; and Wine's sc cannot change
    # its start mode).
    name = "Service zmx test service (zmxstopped) is not running"
    wait_for("the problem %r" % name, lambda: name in site.problems(host), 120, interval=1)
    subprocess.run([str(WINE_RUN), "sc", "delete", "zmxstopped"], env=dict(os.environ, **wine),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60, check=True)
    wait_for("the problem %r to resolve" % name, lambda: name not in site.problems(host), 120, interval=1)
    start = time.time()
    time.sleep(20)
    runs = counted.runs(start)
    # Both masters every 10 s under Wine.
    assert 2 <= len(runs) <= 6, runs


def test_http_agent_reads_the_resident_exporter_with_prometheus_patterns(site, tmp_path):
    """A host with zmxserve needs no UserParameter: one HTTP agent item
    reads /metrics, dependent items take their values from it with the
    preprocessing step "Prometheus pattern"."""
    folder = tmp_path / "serve"
    install_program("native", folder)  # the libraries beside it
    shutil.copy2(ROOT / "build" / "native" / "bin" / "zmxserve", folder)
    port = free_port()
    log = open(tmp_path / "zmxserve.log", "wb")
    serve = subprocess.Popen([str(folder / "zmxserve"), "--config", str(ENGINE_FILES / "prometheus" /
                                                                       "zmxcheck-export.conf"),
                              "--listen", "127.0.0.1:%d" % port], stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
    try:
        api = site.api
        host = api("host.create", {"host": "zmx-serve", "groups": [{"groupid": site.group}]})["hostids"][0]
        master = api("item.create", {"hostid": host, "name": "zmxserve metrics", "key_": "zmx.metrics", "type": 19,
                                     "value_type": 4, "url": "http://127.0.0.1:%d/metrics" % port, "delay": "2s",
                                     "history": "0", "timeout": "3s"})["itemids"][0]
        patterns = {"zmx.memory.available": "zmx_memory_available_bytes",
                    "zmx.disk.free": 'zmx_logical_disk_free_percent{disk="/"}',
                    "zmx.cpu.up": 'zmxcheck_up{metric="zmx_processor_time_percent",processor="0"}'}
        for key, pattern in patterns.items():
            api("item.create", {"hostid": host, "name": key, "key_": key, "type": 18, "master_itemid": master,
                                "value_type": 0, "history": "1d",
                                "preprocessing": [{"type": 22, "params": pattern + "\nvalue\n",
                                                   "error_handler": 0, "error_handler_params": ""}]})
        items = site.settled(host, list(patterns))
        for key in patterns:
            assert items[key]["state"] == "0" and items[key]["error"] == "", items[key]
        assert float(items["zmx.memory.available"]["lastvalue"]) > 0
        assert 0 <= float(items["zmx.disk.free"]["lastvalue"]) <= 100
        # The rate is up from the second scrape on.
        wait_for("the processor rate up", lambda: float(site.items(host)["zmx.cpu.up"]["lastvalue"]) == 1, 30)
    finally:
        serve.terminate()
        assert serve.wait(10) == 0
        log.close()
