"""The helpers around the tests fail where the fault is, with a message: a
Wine server that does not come up, a build named to this suite that is not
there."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from helpers import ROOT


def run(command, env=None, cwd=None):
    return subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


@pytest.mark.parametrize("plant, server, message", [
    # A prefix whose folder cannot be made: nothing of Wine ever runs.
    ("file", None, b"wine-run.sh: cannot make the prefix's folder"),
    # A prefix that is there, and a server that does not start.
    ("prefix", "/bin/false", b"wine-server.sh: /bin/false -p could not start a server"),
], ids=["prefix-cannot-be-made", "server-does-not-start"])
def test_wine_server_fails_with_a_message(tmp_path, plant, server, message):
    if plant == "file":
        (tmp_path / "file").write_bytes(b"")
        prefix = tmp_path / "file" / "prefix"
    else:
        prefix = tmp_path / "prefix"
        prefix.mkdir()
        (prefix / "system.reg").write_bytes(b"")
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all")
    if server:
        env["WINESERVER"] = server
    r = run([str(ROOT / "tools" / "wine-server.sh")], env=env)
    assert r.returncode == 1, r.stderr
    assert message in r.stderr
    assert str(prefix).encode() in r.stderr


@pytest.fixture(scope="module")
def suite(tmp_path_factory):
    """A copy of this suite's harness in a tree of its own, where only the
    native build is there, and one test that needs no build."""
    root = tmp_path_factory.mktemp("tree")
    e2e = root / "tests" / "e2e"
    e2e.mkdir(parents=True)
    for harness in ("conftest.py", "helpers.py", "codec.py"):
        shutil.copy(Path(__file__).parent / harness, e2e)
    (e2e / "test_nothing.py").write_text("def test_nothing():\n    pass\n")
    (root / "build" / "native" / "bin").mkdir(parents=True)
    (root / "build" / "native" / "bin" / "zmxmondm").write_bytes(b"")
    # A build folder without the tool in it is not a build.
    (root / "build" / "win32" / "bin").mkdir(parents=True)
    return e2e


@pytest.mark.parametrize("builds, code, message", [
    (None, 0, None),
    ("native", 0, None),
    ("win32", 4, "--builds: win32 is not built"),
    ("native,win32", 4, "--builds: win32 is not built"),
    ("native,w32", 4, "--builds: unknown build 'w32'"),
    ("", 4, "--builds names no build"),
])
def test_a_build_named_that_is_not_there_is_a_usage_error(suite, builds, code, message):
    command = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(suite)]
    if builds is not None:
        command += ["--builds", builds]
    r = run(command, cwd=suite)
    out = (r.stdout + r.stderr).decode(errors="replace")
    assert r.returncode == code, out
    if message:
        assert message in out
    else:
        assert "1 passed" in out


def test_the_shipped_zabbix_template_is_what_its_script_writes():
    written = run([sys.executable, str(ROOT / "tools" / "zabbix_template.py")])
    assert written.returncode == 0, written.stderr
    assert written.stdout == (ROOT / "engines" / "zabbix" / "zmxmondm_template.yaml").read_bytes(), \
        "run tools/zabbix_template.py > engines/zabbix/zmxmondm_template.yaml"
