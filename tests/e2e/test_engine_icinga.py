"""The shipped CheckCommand inside Icinga 2: services made through the API
run zmxcheck check, and their state, output and performance data are read
back through the API."""
import os
import re
import subprocess

import pytest

from helpers import ROOT
from engines import ENGINE_FILES, Icinga, german_locale, install_program, running, wait_for

pytestmark = pytest.mark.engines

PROCESSORS = ["TALVIK", "2872344983"]
HOST = "zmx-host"


@pytest.fixture(scope="module")
def icinga(tmp_path_factory):
    folder = tmp_path_factory.mktemp("icinga")
    program = install_program("native", folder / "zmxmondm")
    # The German locale is the daemon's, and so its checks': their numbers
    # must not follow it.
    env = german_locale(folder / "locale")
    config = ('include "%s"\n'
              'object Host "%s" { check_command = "dummy"; check_interval = 300s }\n'
              'object CheckCommand "zmx-locale" { command = [ "/usr/bin/printenv", "LC_ALL" ] }\n'
              % (ENGINE_FILES / "icinga2" / "zmxcheck.conf", HOST))
    with running(lambda engines: Icinga(engines, folder / "engine", config, env=env)) as engine:
        yield engine, program, env


def program_value(program, *members):
    r = subprocess.run([program, "value", "--"] + list(members), stdout=subprocess.PIPE, timeout=30)
    assert r.returncode == 0, r
    return r.stdout.decode()


def result(engine, name, variables, program):
    """Makes a service of the shipped command and waits for its first check."""
    engine.create_service(HOST, name, {"check_command": "zmxcheck", "check_interval": 1, "retry_interval": 1,
                                       "vars": dict(variables, zmxcheck_program=program)})
    return wait_for("a check result of %s" % name, lambda: engine.service(HOST, name).get("last_check_result"), 20,
                    daemon=engine.daemon)


def test_thresholds_give_each_state(icinga):
    engine, program, _ = icinga
    n = int(program_value(program, *PROCESSORS))
    assert n >= 1
    cases = [
        # name, -w, -c, state, word
        ("ok", "%d" % n, "%d:" % n, 0, "OK"),
        ("warning-above", "%d" % (n - 1), "%d" % (n + 1), 1, "WARNING"),
        ("warning-below", "%d:" % (n + 1), "@%d:%d" % (n + 2, n + 3), 1, "WARNING"),
        ("critical-above", "%d" % (n - 1), "~:%d" % (n - 1), 2, "CRITICAL"),
        ("critical-inside", "@%d:%d" % (n, n), "@%d:%d" % (n, n + 1), 2, "CRITICAL"),
    ]
    for name, warn, crit, state, word in cases:
        r = result(engine, name, {"zmxcheck_path": PROCESSORS, "zmxcheck_warning": warn,
                                  "zmxcheck_critical": crit, "zmxcheck_label": "processors"}, program)
        assert (r["exit_status"], r["state"]) == (state, state), (name, r)
        # Icinga 2 keeps the blank before the "|" in the output.
        assert r["output"] == "ZMXCHECK %s - processors = %d " % (word, n), (name, r)
        assert r["performance_data"] == ["processors=%d;%s;%s;;" % (n, warn, crit)], (name, r)


def test_numbers_unit_and_a_string_under_a_german_locale(icinga):
    engine, program, env = icinga
    # The locale is real: the tool prints its decimal comma under it.
    tool = subprocess.run([str(ROOT / "build" / "native" / "bin" / "zmxmondm"), "-ASCII", "-data", "-path",
                           "BRESKOTA", "Memory", "% Committed Bytes In Use"],
                          stdout=subprocess.PIPE, env=dict(os.environ, **env), timeout=120)
    assert re.match(rb"^\d+,\d\d$", tool.stdout), tool
    # ... and the checks' as well.
    engine.create_service(HOST, "locale", {"check_command": "zmx-locale", "check_interval": 1})
    assert wait_for("the checks' locale", lambda: engine.service(HOST, "locale").get("last_check_result"),
                    20)["output"].strip() == "de_DE.UTF-8"
    r = result(engine, "committed", {"zmxcheck_path": ["BRESKOTA", "Memory", "% Committed Bytes In Use"],
                                     "zmxcheck_uom": "%", "zmxcheck_warning": "~:1000"}, program)
    assert r["state"] == 0, r
    m = re.match(r"^'?% Committed Bytes In Use'?=(\d+(?:\.\d+)?)%;~:1000;;;$", r["performance_data"][0])
    assert m and len(r["performance_data"]) == 1, r
    assert float(m.group(1)) == pytest.approx(float(program_value(program, "BRESKOTA", "Memory",
                                                                  "% Committed Bytes In Use")), abs=5)
    caption = program_value(program, "DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "Caption")
    for name, expect, state in (("caption", caption, 0), ("caption-other", caption + "!", 2)):
        r = result(engine, name, {"zmxcheck_cim": "Win32_OperatingSystem=@", "zmxcheck_path": ["Caption"],
                                  "zmxcheck_expect": expect}, program)
        assert r["state"] == state and caption in r["output"], r
        assert r["performance_data"] == [], r


@pytest.mark.parametrize("name, variables, reason", [
    ("unknown-monitor", {"zmxcheck_path": ["BRESKOTA", "Memory", "Nope"]}, "unknown monitor: BRESKOTA,Memory,Nope"),
    # A rate asked with no time to wait for its interval: no value within
    # the bound.
    ("no-value", {"zmxcheck_path": ["BRESKOTA", "Processor", "_Total", "% Processor Time"], "zmxcheck_timeout": "0"},
     "no value within 0 s: BRESKOTA,Processor,_Total,% Processor Time"),
    # The loopback's link speed is unknown: refused at once.
    ("no-link-speed", {"zmxcheck_path": ["BRESKOTA", "Network Interface", "lo", "Current Bandwidth"]},
     "unknown monitor: BRESKOTA,Network Interface,lo,Current Bandwidth"),
    ("bad-range", {"zmxcheck_path": PROCESSORS, "zmxcheck_warning": "10:5"}, None),
])
def test_failures_are_unknown_with_the_reason(icinga, name, variables, reason):
    engine, program, _ = icinga
    r = result(engine, name, variables, program)
    assert (r["exit_status"], r["state"]) == (3, 3), r
    assert r["output"].startswith("ZMXCHECK UNKNOWN - "), r
    if reason:
        assert r["output"] == "ZMXCHECK UNKNOWN - " + reason, r
    assert "Timeout" not in r["output"] and r["performance_data"] == [], r
