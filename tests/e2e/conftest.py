"""End-to-end harness: the command-line option, the hooks and the tool
fixture. Each test gets a fresh install folder holding the tool, ZMXUCD32
and the zmxmonap it asks for (helpers.Tool); the Win32 build runs under
32-bit Wine through a launcher that reports the exit code with all 32 bits.
"""
import pytest

from helpers import ALL_BUILDS, ROOT, Tool, available_builds, is_built


def pytest_addoption(parser):
    parser.addoption("--builds", default=None,
                     help="comma-separated builds to run against, of %s; each must be built "
                          "(default: every one that is)" % ", ".join(ALL_BUILDS))


def check_builds(config):
    """A build named in --builds that is unknown or not built is a usage
    error, not a half run: its tests would be skipped without a word."""
    named = config.getoption("--builds")
    if named is None:
        if not available_builds(config):
            raise pytest.UsageError("no build of the tool found under %s (tools/build.sh builds them)" % (ROOT / "build"))
        return
    builds = available_builds(config)
    if not builds:
        raise pytest.UsageError("--builds names no build")
    for build in builds:
        if build not in ALL_BUILDS:
            raise pytest.UsageError("--builds: unknown build %r (known: %s)" % (build, ", ".join(ALL_BUILDS)))
        if not is_built(build):
            raise pytest.UsageError("--builds: %s is not built (tools/build.sh %s)" % (build, build))


def pytest_generate_tests(metafunc):
    if "tool" in metafunc.fixturenames:
        builds = available_builds(metafunc.config)
        if hasattr(metafunc.function, "pytestmark"):
            for mark in metafunc.function.pytestmark:
                if mark.name == "builds":
                    builds = [b for b in builds if b in mark.args]
        metafunc.parametrize("tool", builds, indirect=True)


# Per-test limit in seconds: a fault that makes the tool or a test wait for
# ever fails that test instead of holding the run. The slowest tests sleep
# through the tool's minute of waiting.
TEST_TIMEOUT = 300


def pytest_configure(config):
    config.addinivalue_line("markers", "builds(*names): run only against these builds")
    config.addinivalue_line("markers", "slow: takes about a minute per build (-m 'not slow' skips it)")
    config.addinivalue_line("markers", "engines: runs real monitoring engines (-m engines runs, -m 'not engines' "
                                       "skips them)")
    if not config.pluginmanager.hasplugin("timeout"):
        raise pytest.UsageError("pytest-timeout is missing (tools/setup.sh installs python3-pytest-timeout)")
    if not (config.option.help or config.option.version):
        check_builds(config)


def pytest_collection_modifyitems(items):
    for item in items:
        if item.get_closest_marker("timeout") is None:
            item.add_marker(pytest.mark.timeout(TEST_TIMEOUT))


@pytest.fixture
def tool(request, tmp_path):
    return Tool(request.param, tmp_path)
