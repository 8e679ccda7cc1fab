"""The shipped template and UserParameter files inside Zabbix: a Zabbix
server with its database and API, agents that run zmxcheck through the
UserParameter files, natively and, as on a Windows host, the Win32 build
under Wine; what the server stores is read back through the API and
compared with the program's own reading.

Both agents run in a German locale: the numbers must reach the server as
numbers all the same."""
import json
import os
import re
import shutil
import subprocess
import time

import pytest

from helpers import ROOT, WINE_RUN, available_builds
from engines import (ENGINE_FILES, ENGINE_PREFIX, Zabbix, german_locale, install_program, running, stop_wine,
                     wait_for, wine_prefix)
import netns
from test_live_fleet import Traffic, proc_net_dev

pytestmark = pytest.mark.engines

TEMPLATE = ENGINE_FILES / "zabbix" / "zmxmondm_template.yaml"
LINUX_PROGRAM = "/opt/zmxmondm/zmxcheck"
WINDOWS_PROGRAM = '"C:\\Program Files\\zmxmondm\\zmxcheck.exe"'
FLOAT, CHAR = 0, 1
HEARTBEAT = "zmx.value[TALVIK,2872344983]"
# Monitors without a value: an unknown one, and one the library never has a
# value for (the loopback's link speed), which makes zmxcheck wait its 2 s.
NO_VALUE = {"zmx.value[BRESKOTA,Memory,Nope]": "unknown monitor: BRESKOTA,Memory,Nope",
            # The loopback's link speed is unknown: refused at once, never
            # waited for.
            "zmx.value[BRESKOTA,Network Interface,lo,Current Bandwidth]":
                "unknown monitor: BRESKOTA,Network Interface,lo,Current Bandwidth"}


def not_supported(item, reason):
    """Zabbix 6.0 shows a failed preprocessing step as "Preprocessing failed
    for: VALUE", then the step's number and its error: the reason."""
    assert item["state"] == "1", item
    assert re.match(r"(?s)^Preprocessing failed for: ZBX_NOTSUPPORTED: .*\n1\. Failed: (.*)$",
                    item["error"]).group(1) == reason, item


class Site:
    """The server with the template imported; hosts are added to it."""

    def __init__(self, zabbix):
        self.zabbix = zabbix
        self.api = zabbix.api
        self.api("configuration.import", {"format": "yaml", "source": TEMPLATE.read_text(), "rules": {
            "groups": {"createMissing": True}, "templates": {"createMissing": True},
            "items": {"createMissing": True}, "discoveryRules": {"createMissing": True}}})
        self.template = self.api("template.get", {"filter": {"host": ["zmxmondm monitors"]},
                                                  "output": ["templateid"]})[0]["templateid"]
        # The template polls every minute and discovers every hour; the tests
        # give each host its own pace, and discovered items no longer found
        # go at once. The template's value of the macro stands in while a
        # new host's own is not yet in the server's configuration cache (an
        # item checked then would be not supported for an invalid interval).
        self.api("template.update", {"templateid": self.template,
                                     "macros": [{"macro": "{$ZMX.DELAY}", "value": "5s"}]})
        ids = {"templateids": [self.template]}
        for item in self.api("item.get", dict(ids, output=["itemid"])):
            self.api("item.update", {"itemid": item["itemid"], "delay": "{$ZMX.DELAY}"})
        for rule in self.api("discoveryrule.get", dict(ids, output=["itemid"])):
            self.api("discoveryrule.update", {"itemid": rule["itemid"], "delay": "{$ZMX.DELAY}", "lifetime": "0"})
        for prototype in self.api("itemprototype.get", dict(ids, output=["itemid"])):
            self.api("itemprototype.update", {"itemid": prototype["itemid"], "delay": "{$ZMX.DELAY}"})
        self.preprocessing = self.api("item.get", dict(ids, output=["itemid"], selectPreprocessing="extend",
                                                       limit=1))[0]["preprocessing"]
        self.group = self.api("hostgroup.create", {"name": "zmx hosts"})["groupids"][0]

    def add_host(self, name, port, delay, items=()):
        """A host on an agent's port, linked to the template, with items of
        its own (keys) that check for zmxcheck's error as the template's do."""
        host = self.api("host.create", {
            "host": name, "groups": [{"groupid": self.group}], "templates": [{"templateid": self.template}],
            "interfaces": [{"type": 1, "main": 1, "useip": 1, "ip": "127.0.0.1", "dns": "", "port": str(port)}],
            "macros": [{"macro": "{$ZMX.DELAY}", "value": delay}]})["hostids"][0]
        interface = self.api("hostinterface.get", {"hostids": [host], "output": ["interfaceid"]})[0]["interfaceid"]
        for key in items:
            self.api("item.create", {"hostid": host, "name": key, "key_": key, "type": 0, "value_type": FLOAT,
                                     "interfaceid": interface, "delay": "1s", "history": "1d",
                                     "preprocessing": [{k: p[k] for k in ("type", "params", "error_handler",
                                                                         "error_handler_params")}
                                                       for p in self.preprocessing]})
        return host

    def items(self, host):
        return {i["key_"]: i for i in self.api("item.get", {
            "hostids": [host], "output": ["itemid", "key_", "value_type", "state", "error", "lastclock", "lastvalue",
                                          "flags"]})}

    def history(self, item, since=0, limit=100):
        """The item's values, newest first, as (clock with fraction, value)."""
        rows = self.api("history.get", {"itemids": [item["itemid"]], "history": int(item["value_type"]),
                                        "time_from": int(since), "sortfield": "clock", "sortorder": "DESC",
                                        "limit": limit, "output": "extend"})
        return [(int(r["clock"]) + int(r["ns"]) / 1e9, r["value"]) for r in rows]

    def settled(self, host, keys):
        """Waits until every item of keys exists and has either a value or
        an error; returns the host's items."""
        def done():
            items = self.items(host)
            if not set(keys) <= set(items):
                return None
            pending = [k for k in keys if items[k]["state"] == "0" and items[k]["lastclock"] == "0"]
            return None if pending else items
        return wait_for("values of %d items" % len(keys), done, 90, interval=0.5, daemon=self.zabbix.server)

    def discovered(self, host, rule_key, prototypes, discover):
        """The item keys of a rule's prototypes for what the program's own
        discovery (discover()) lists, once the server has made them. Nodes
        that come and go meanwhile (another test's interface) are left out:
        only those listed before and still listed count."""
        def keys(nodes):
            return {p.replace("{#NAME}", n["{#NAME}"]).replace("{#CIMVALUE}", n.get("{#CIMVALUE}", ""))
                    for n in nodes for p in prototypes}
        first = keys(discover())

        def made():
            wanted = first & keys(discover())
            return wanted if wanted <= set(self.items(host)) else None
        return sorted(wait_for("the items discovered by %s" % rule_key, made, 90, interval=0.5,
                               daemon=self.zabbix.server))


def userparameters(source, target, program):
    """The shipped file, with the installed program's path replaced."""
    text = source.read_text()
    old = LINUX_PROGRAM if "linux" in source.name else WINDOWS_PROGRAM
    assert old in text
    target.write_text(text.replace(old, program))
    return target


@pytest.fixture(scope="module")
def site(tmp_path_factory, request):
    """The server with both hosts: the Wine host's discovery and first
    values come in while the native host's cases run."""
    folder = tmp_path_factory.mktemp("zabbix")
    wine = None
    try:
        with running(lambda engines: Zabbix(engines, folder)) as zabbix:
            site = Site(zabbix)
            site.native = add_native(site, folder / "native")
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
    conf = userparameters(ENGINE_FILES / "zabbix" / "zmxcheck-linux.conf", folder / "zmxcheck.conf", program)
    # Not the shipped file: what the agent's commands see of their locale.
    probe = folder / "probe.conf"
    probe.write_text("UserParameter=zmx.probe.tool,%s -ASCII -data -path BRESKOTA Memory "
                     "\"%% Committed Bytes In Use\"\n" % (ROOT / "build" / "native" / "bin" / "zmxmondm"))
    port, _ = site.zabbix.agent("native", conf, env=german, extra=[probe])
    # Rates take a second of the agent's and a poller's time each: a pace of
    # 5 s keeps the template's thirteen of them within both.
    host = site.add_host("zmx-native", port, "5s", [HEARTBEAT] + list(NO_VALUE))
    return host, program, port


def add_wine(site, folder, env):
    """An agent whose UserParameter file is the Windows one, each command
    run under Wine: the program where the package installs it on 32-bit
    Windows, in the engines' own prefix."""
    install_program("win32", ENGINE_PREFIX / "drive_c" / "Program Files" / "zmxmondm")
    program = "C:\\Program Files\\zmxmondm\\zmxcheck.exe"
    env.update(german_locale(folder / "locale"))
    conf = userparameters(ENGINE_FILES / "zabbix" / "zmxcheck-windows.conf", folder / "zmxcheck.conf",
                          "%s %s" % (WINE_RUN, WINDOWS_PROGRAM))
    port, _ = site.zabbix.agent("wine", conf, env=env, timeout=8)
    # Each check starts a Wine process: a slower pace for its fifty items.
    host = site.add_host("zmx-wine", port, "20s")
    return host, program, env


@pytest.fixture
def native(site):
    return site.native


@pytest.fixture
def wine_host(site):
    if site.wine is None:
        pytest.skip("the win32 build is not among --builds")
    return site.wine


def value(program, *members, wine=None):
    command = ([str(WINE_RUN)] if wine else []) + [program, "value", "--"] + list(members)
    r = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(wine or {})), timeout=60)
    return r.stdout.decode() if r.returncode == 0 else None, r.stderr.decode().strip()


def discovery(program, *members, wine=None, cim=None):
    command = ([str(WINE_RUN)] if wine else []) + [program, "discover"] + (["--cim", cim] if cim else []) + \
        ["--"] + list(members)
    r = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(wine or {})), timeout=60)
    assert r.returncode == 0, r
    return json.loads(r.stdout)


def members(key):
    """zmx.value[A,B,C] -> ["A", "B", "C"]"""
    inside = re.match(r"^zmx\.value\[(.*)\]$", key).group(1)
    return inside.split(",")


def agree(site, items, program, wine=None):
    """Each item's stored number against the program's readings just before
    and just after it was taken. An item the program
    has no value for must be not supported, with the program's reason."""
    def readings():
        """{key: (value or None, reason, the moment it was read)}"""
        found = {}
        for i in items:
            start = time.time()
            got, reason = value(program, *members(i["key_"]), wine=wine)
            found[i["key_"]] = (got, reason, (start + time.time()) / 2)
        return found

    first = readings()
    between = time.time()
    for item in items:
        if first[item["key_"]][0] is None:
            not_supported(item, first[item["key_"]][1].replace("ZBX_NOTSUPPORTED: ", ""))
        else:
            assert item["state"] == "0", item
    numbers = [i for i in items if first[i["key_"]][0] is not None]

    def taken():
        found = {}
        for item in numbers:
            found[item["key_"]] = next((h for h in site.history(item, since=between - 1) if h[0] >= between), None)
            if found[item["key_"]] is None:
                return None
        return found
    stored = wait_for("values taken after the program's reading", taken, 90, interval=0.5)
    second = readings()
    for item in numbers:
        key = item["key_"]
        clock, got = stored[key]
        got = float(got)
        a, b = float(first[key][0]), second[key][0]
        assert b is not None, (key, second[key][1])
        low, high = min(a, float(b)), max(a, float(b))
        if key.endswith("System Up Time]"):
            assert got == pytest.approx(a + (clock - first[key][2]), abs=3), key
        elif key.endswith("Commit Limit]"):
            assert got == pytest.approx(high, abs=1 << 20), (key, got, a, b)
        elif "Bytes]" in key:
            # Seen here with compilers running beside: committed memory at
            # 2.5 GB, 3.96 GB stored a second later and 3.6 GB the second
            # after. The bound still tells bytes from kilobytes, and one
            # monitor from another.
            slack = max(512 << 20, 0.25 * high)
            assert low - slack <= got <= high + slack, (key, got, a, b)
        elif "Megabytes]" in key:
            assert low * 0.99 <= got <= high * 1.01, (key, got, a, b)
        elif "%" in key and "/sec" not in key:
            assert -0.01 <= got and (got <= 100 or "Committed" in key), (key, got)
            if "Processor Time" not in key:
                # Committed memory moves as above.
                slack = max(2, 0.25 * high) if "Committed" in key else 2
                assert low - slack <= got <= high + slack, (key, got, a, b)
        else:
            assert got >= 0, (key, got)


def test_template_items_agree_with_the_program(site, native):
    host, program, _ = native
    template = [k for k in site.items(site.template)]
    items = site.settled(host, template + [HEARTBEAT])
    agree(site, [items[k] for k in template], program)


def test_discovered_disks_and_interfaces(site, native):
    host, program, _ = native
    disks = site.discovered(host, "zmx.discover[BRESKOTA,LogicalDisk]",
                            ["zmx.value[BRESKOTA,LogicalDisk,{#NAME},% Free Space]",
                             "zmx.value[BRESKOTA,LogicalDisk,{#NAME},Free Megabytes]"],
                            lambda: discovery(program, "BRESKOTA", "LogicalDisk"))
    assert "zmx.value[BRESKOTA,LogicalDisk,/,Free Megabytes]" in disks
    interfaces = site.discovered(host, "zmx.discover[BRESKOTA,Network Interface]",
                                 ["zmx.value[BRESKOTA,Network Interface,{#NAME},Bytes Received/sec]",
                                  "zmx.value[BRESKOTA,Network Interface,{#NAME},Bytes Sent/sec]",
                                  "zmx.value[BRESKOTA,Network Interface,{#NAME},Bytes Total/sec]"],
                                 lambda: discovery(program, "BRESKOTA", "Network Interface"))
    # Other tests make interfaces of their own for a few seconds: the
    # loopback stays.
    loopback = [k for k in interfaces if ",lo," in k]
    assert len(loopback) == 3, interfaces
    items = site.settled(host, disks + loopback)
    assert all(items[k]["state"] == "0" for k in loopback), [items[k] for k in loopback]
    agree(site, [items[k] for k in disks], program)
    # Linux has no service control manager: the rule finds nothing, and fails not.
    rules = {r["key_"]: r for r in site.api("discoveryrule.get", {"hostids": [host], "output": ["key_", "state", "error"]})}
    assert rules["zmx.cim.discover[Win32_Service]"]["state"] == "0", rules

    # An interface of the test's own is discovered, and its rates agree with
    # the kernel's counters over steady traffic, uneven so that one
    # direction read for the other shows.
    with netns.veth() as (near, far):
        interface = near[0]
        keys = {c: "zmx.value[BRESKOTA,Network Interface,%s,%s]" % (interface, c)
                for c in ("Bytes Received/sec", "Bytes Sent/sec", "Bytes Total/sec")}
        wait_for("items of the new interface", lambda: set(keys.values()) <= set(site.items(host)), 60,
                 interval=0.5, daemon=site.zabbix.server)
        items = site.items(host)
        with Traffic(near, far, seconds=16):
            time.sleep(0.5)
            before, start = proc_net_dev(interface), time.time()
            time.sleep(14)
            after, end = proc_net_dev(interface), time.time()
    received, sent = after[0] - before[0], after[1] - before[1]
    assert sent > 2 * received > 0
    moved = {"Bytes Received/sec": received, "Bytes Sent/sec": sent, "Bytes Total/sec": received + sent}
    for counter, key in keys.items():
        expected = moved[counter] / (end - start)
        # Each value covers the second before its clock.
        inside = [float(v) for clock, v in site.history(items[key], since=start) if start + 1.2 <= clock <= end]
        assert inside, (key, site.history(items[key], since=start - 10))
        for v in inside:
            assert v == pytest.approx(expected, rel=0.1), (counter, inside, expected)


def test_no_value_is_not_supported_with_the_reason_and_stalls_nothing(site, native):
    host, _, _ = native
    items = site.settled(host, list(NO_VALUE) + [HEARTBEAT])
    for key, reason in NO_VALUE.items():
        not_supported(items[key], reason)
    # The items without a value answer at once: the host stays available
    # and its other checks keep their pace.
    time.sleep(8)
    beats = [clock for clock, _ in site.history(items[HEARTBEAT], since=time.time() - 10)]
    gaps = [a - b for a, b in zip(beats, beats[1:])]
    assert len(beats) >= 7 and max(gaps) < 2.5, beats
    interface = site.api("hostinterface.get", {"hostids": [host], "output": ["available", "error"]})[0]
    assert interface["available"] == "1", interface
    assert not [i for i in site.items(host).values() if "imeout" in i["error"]]


def test_commands_of_the_german_agent_see_its_locale(site, native):
    """The agent's locale is real: the tool, run by the same agent, prints
    its decimal comma; the template's float items have values all the same
    (test_template_items_agree_with_the_program)."""
    _, _, port = native
    got = subprocess.run(["zabbix_get", "-s", "127.0.0.1", "-p", str(port), "-k", "zmx.probe.tool"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    assert re.match(rb"^\d+,\d\d\n?$", got.stdout), got


def test_the_win32_program_under_wine_as_a_windows_agent_runs_it(site, wine_host):
    host, program, wine = wine_host
    services = site.discovered(host, "zmx.cim.discover[Win32_Service]",
                               ['zmx.cim["Win32_Service.Name={#CIMVALUE}",State]'],
                               lambda: discovery(program, wine=wine, cim="Win32_Service"))
    assert services
    template = [k for k in site.items(site.template)]
    items = site.settled(host, template + services)
    agree(site, [items[k] for k in template], program, wine=wine)
    for key in services:
        name = re.match(r'^zmx\.cim\["Win32_Service\.Name=(.*)",State\]$', key).group(1)
        assert items[key]["state"] == "0", items[key]
        stored = site.history(items[key], limit=1)[0][1]
        assert stored == value(program, "DUNMORL", "ROOT\\CIMV2", 'Win32_Service.Name="%s"' % name, "State",
                               wine=wine)[0], key


def test_http_agent_reads_the_resident_exporter_with_prometheus_patterns(site, tmp_path):
    """A host with zmxserve needs no UserParameter: one HTTP agent item
    reads /metrics, dependent items take their values from it with the
    preprocessing step "Prometheus pattern"."""
    from engines import free_port
    folder = tmp_path / "serve"
    program = install_program("native", folder)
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
                                "value_type": FLOAT, "history": "1d",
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
