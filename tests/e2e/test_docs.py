"""The documents: the manual pages and their text form say what the README's
reference says (made from it by docs/render.py) and render without a warning,
and the README's install and engine commands work as written.

The commands are taken from the README itself (each code block after a line
"<!-- run: NAME -->") and run by bash as they stand, as root, in a mount
namespace of the test's own (unshare --mount, private propagation): there
/opt, /etc/zabbix and /etc/icinga2 (copies of the machine's), Icinga 2's
state folders, /etc/systemd/system, /etc/cron.d and
/var/lib/prometheus/node-exporter are folders of the test's temporary
directory bound over the real ones, so the commands meet a fresh
machine's folders and nothing they write reaches the real ones or outlives
the namespace. systemctl is a stand-in that records its arguments (the
test has no service manager to hand the units to); what the units and the
cron line would run, the test runs itself, and node_exporter, started by the
test in the namespace on a port of its own, must read the export's file
from Debian's default textfile folder."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from engines import free_port
from helpers import ROOT

sys.path.insert(0, str(ROOT / "docs"))
import render  # noqa: E402

README = ROOT / "README.md"


def runnable_blocks():
    text = README.read_text(encoding="utf-8")
    return dict(re.findall(r"<!-- run: (\S+) -->\n```sh\n(.*?)\n```", text, re.S))


def built_documents(build):
    return ROOT / "build" / build / "doc"


@pytest.mark.parametrize("build", ["native", "win32"])
def test_the_built_documents_are_the_readmes(build, tmp_path):
    if not (ROOT / "build" / build / "CMakeCache.txt").exists():
        pytest.skip("no %s build" % build)
    subprocess.run(["cmake", "--build", "--preset", build, "--target", "zmx_docs"], cwd=str(ROOT), check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=300)
    fresh = tmp_path / "fresh"
    args = [str(ROOT), str(fresh)] + (["--crlf"] if build == "win32" else [])
    assert render.main(["render.py"] + args) == 0
    names = ["zmxmondm.txt", "zmxcheck.txt", "MONITORS.txt"] if build == "win32" else \
        ["zmxmondm.1", "zmxcheck.1", "MONITORS.txt"]
    for name in names:
        assert (built_documents(build) / name).read_bytes() == (fresh / name).read_bytes(), name


def test_manual_pages_render_without_warnings_and_carry_every_section(tmp_path):
    render.main(["render.py", str(ROOT), str(tmp_path)])
    readme = README.read_text(encoding="utf-8")
    for name in ("zmxmondm", "zmxcheck"):
        page = tmp_path / (name + ".1")
        r = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", str(page)], capture_output=True, timeout=60)
        assert (r.returncode, r.stderr) == (0, b""), name
        shown = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", str(page)], capture_output=True,
                               timeout=60, env=dict(os.environ, GROFF_NO_SGR="1")).stdout.decode()
        headings = re.findall(r"^### (.*)$", "\n".join(render.section(readme, "Reference: " + name)), re.M)
        assert headings, name
        for heading in headings:
            assert "\n" + heading.upper() + "\n" in shown, (name, heading)
        # An option must read as typed: groff would show a plain "-" as a
        # hyphen, which no shell takes for the option's dash.
        assert "\u2010" not in shown and "\u2212" not in shown
    text = (tmp_path / "zmxmondm.txt").read_text(encoding="utf-8")
    assert "-ASCII" in text and "EXIT STATUS" in text and "WHAT THE TOOL PROTECTS AGAINST" in text
    tree = (tmp_path / "MONITORS.txt").read_text(encoding="utf-8")
    assert "Win32_OperatingSystem=@" in tree and "Network Interface" in tree


def test_the_renderer_refuses_what_it_would_lose():
    for markdown in ("- item\n  - nested\n", "a [link](http://x)\n", "```\nunclosed\n"):
        with pytest.raises(render.Unsupported):
            render.blocks(markdown.split("\n"))


# Run in the namespace by the driver below: every mount is made there.
DRIVER = r'''
import json, os, shlex, subprocess, sys, time, urllib.request
work, package, blocks, port = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), sys.argv[4]
result = {}
def sh(args, **kw):
    r = subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, timeout=120, **kw)
    return {"rc": r.returncode, "out": r.stdout.decode(errors="replace"), "err": r.stderr.decode(errors="replace")}
# The machine's configuration and state of the engines, as Debian ships
# them, in copies.
copies = (("etc-zabbix", "/etc/zabbix"), ("etc-icinga2", "/etc/icinga2"), ("icinga2-cache", "/var/cache/icinga2"),
          ("icinga2-lib", "/var/lib/icinga2"), ("icinga2-log", "/var/log/icinga2"))
for source, target in copies:
    subprocess.run(["cp", "-a", target + "/.", work + "/" + source], check=True)
    subprocess.run(["chown", "--reference=" + target, work + "/" + source], check=True)
    subprocess.run(["chmod", "--reference=" + target, work + "/" + source], check=True)
for source, target in (("opt", "/opt"), ("systemd", "/etc/systemd/system"), ("cron.d", "/etc/cron.d"),
                       ("textfile", "/var/lib/prometheus/node-exporter")) + copies:
    subprocess.run(["mount", "--bind", work + "/" + source, target], check=True)
env = dict(os.environ, PATH=work + "/stubs:" + os.environ["PATH"])
for name, text in blocks:
    path = work + "/" + name + ".sh"
    open(path, "w").write(text + "\n")
    result[name] = sh(["bash", "-e", path], cwd=package, env=env)
result["opt"] = sorted(os.listdir("/opt/zmxmondm")) if os.path.isdir("/opt/zmxmondm") else []
# What the agent itself runs, as its own user.
result["agent as zabbix"] = sh(["runuser", "-u", "zabbix", "--", "zabbix_agentd", "-t", sys.argv[5]])
# What systemd would run for the timer's service: its ExecStart, no shell.
unit = open("/etc/systemd/system/zmxcheck-export.service").read()
execstart = [l.split("=", 1)[1] for l in unit.splitlines() if l.startswith("ExecStart=")][0]
ok = [0] + [int(c) for l in unit.splitlines() if l.startswith("SuccessExitStatus=") for c in l.split("=", 1)[1].split()]
result["service"] = sh(shlex.split(execstart))
result["service"]["ok"] = ok
result["timer"] = open("/etc/systemd/system/zmxcheck-export.timer").read()
# node_exporter with Debian's default textfile folder.
daemon = subprocess.Popen(["prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + port,
                           "--collector.disable-defaults", "--collector.textfile"],
                          stdout=subprocess.DEVNULL, stderr=open(work + "/node_exporter.log", "wb"))
try:
    metrics = ""
    for _ in range(100):
        try:
            metrics = urllib.request.urlopen("http://127.0.0.1:%s/metrics" % port, timeout=5).read().decode()
            break
        except OSError:
            time.sleep(0.1)
    result["metrics"] = metrics
finally:
    daemon.kill()
    daemon.wait()
# What cron would run for the line: the command after the five times and the user, by sh.
line = open("/etc/cron.d/zmxmondm").read().strip()
fields = line.split(None, 6)
result["cron line"] = fields[:6]
os.remove("/var/lib/prometheus/node-exporter/zmxmondm.prom")
result["cron"] = sh(["runuser", "-u", fields[5], "--", "sh", "-c", fields[6]])
result["cron"]["file"] = os.path.exists("/var/lib/prometheus/node-exporter/zmxmondm.prom")
json.dump(result, open(work + "/result.json", "w"))
'''

STUB = """#!/bin/sh
# systemctl: this namespace has no service manager; record what was asked.
echo "$*" >>"%s"
"""


def test_the_readmes_commands_work_as_written(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("the README's commands are run as root, in a mount namespace the test makes")
    for program in ("unshare", "zabbix_agentd", "prometheus-node-exporter", "icinga2", "runuser"):
        if not shutil.which(program):
            pytest.skip("%s is not installed (tools/setup.sh installs it)" % program)
    if not (ROOT / "build" / "native" / "CMakeCache.txt").exists():
        pytest.skip("no native build")
    from test_package import build_package
    _, archive = build_package("native", tmp_path / "package.log")
    blocks = runnable_blocks()
    order = ["linux-install", "linux-first-value", "zabbix-debian", "icinga2-debian", "prometheus-systemd",
             "prometheus-cron"]
    assert sorted(blocks) == sorted(order)
    # The item the README tries in the agent's test mode.
    key = re.search(r"zabbix_agentd -t '([^']+)'", blocks["zabbix-debian"]).group(1)

    work = tmp_path / "root"
    for folder in ("opt", "etc-zabbix", "etc-icinga2", "icinga2-cache", "icinga2-lib", "icinga2-log", "systemd", "cron.d",
                   "textfile", "stubs", "package"):
        (work / folder).mkdir(parents=True)
        # What the agent's user reads must be readable by it, as on a machine.
        os.chmod(work / folder, 0o755)
    os.chmod(work, 0o755)
    os.chmod(tmp_path, 0o755)
    shutil.copy2(archive, work / "package" / archive.name)
    calls = work / "systemctl.log"
    (work / "stubs" / "systemctl").write_text(STUB % calls)
    os.chmod(work / "stubs" / "systemctl", 0o755)
    before = {p: sorted(os.listdir(p)) for p in ("/opt", "/etc/zabbix/zabbix_agentd.conf.d", "/etc/icinga2/conf.d",
                                                 "/etc/cron.d", "/etc/systemd/system")}

    driver = tmp_path / "driver.py"
    driver.write_text(DRIVER)
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "/usr/bin/python3", str(driver), str(work),
                        str(work / "package"), json.dumps([(n, blocks[n]) for n in order]), str(free_port()), key],
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
    assert r.returncode == 0, r.stderr.decode(errors="replace")
    got = json.loads((work / "result.json").read_text())

    for name in order:
        assert got[name]["rc"] == 0, (name, got[name])
    assert {"zmxmondm", "zmxcheck", "libzmxmonap.so", "libZMXUCD32.so", "engines", "man"} <= set(got["opt"])
    first = got["linux-first-value"]["out"]
    assert "- Symbolic Name = TALVIK" in first and re.search(r"^\d+\.\d\d exit 0$", first, re.M), first
    assert re.search(r"^\d+ exit 0$", first, re.M), first
    for run in (got["zabbix-debian"], got["agent as zabbix"]):
        assert re.search(r"^%s +\[t\|(?!ZBX_NOTSUPPORTED)[^]]+\]$" % re.escape(key), run["out"], re.M), run
    # icinga2 daemon -C ends with 0 only when the configuration, the check command included, is valid.
    assert "Finished validating the configuration" in got["icinga2-debian"]["out"], got["icinga2-debian"]
    assert calls.read_text().splitlines() == ["restart zabbix-agent", "reload icinga2", "daemon-reload",
                                              "enable --now zmxcheck-export.timer"]
    assert "OnCalendar=minutely" in got["timer"]
    assert got["service"]["rc"] in got["service"]["ok"], got["service"]
    metrics = got["metrics"]
    # Whatever the shipped configuration exports: samples of its monitors,
    # each with a zmxcheck_up of 1, read from the file without an error.
    # (The collector gives every series of a family the same labels, adding
    # empty ones.)
    assert re.search(r"^zmx_\w+({[^}]*})? [0-9.e+-]+$", metrics, re.M), metrics[-3000:]
    assert re.search(r"^zmxcheck_up{[^}]*} 1$", metrics, re.M), metrics[-3000:]
    assert re.search(r"^node_textfile_scrape_error 0$", metrics, re.M), metrics[-3000:]
    assert got["cron line"][:6] == ["*", "*", "*", "*", "*", "root"]
    assert got["cron"]["rc"] in (0, 1) and got["cron"]["err"] == "" and got["cron"]["file"], got["cron"]
    # Nothing of it reached the machine's own folders.
    assert {p: sorted(os.listdir(p)) for p in before} == before
