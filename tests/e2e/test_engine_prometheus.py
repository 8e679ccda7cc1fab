"""zmxcheck export inside Prometheus: the file it writes is read by
node_exporter's textfile collector, scraped by Prometheus and read back
through Prometheus' query API."""
import os
import re
import subprocess
import threading
import time

import pytest

from helpers import ROOT
from engines import ENGINE_FILES, Prometheus, german_locale, install_program, running, wait_for

pytestmark = pytest.mark.engines

# Label values are quoted and may hold braces (a mount point "x {y}").
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(?:[^"}]|"(?:[^"\\]|\\.)*")*\})? (\S+)$')


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    folder = tmp_path_factory.mktemp("prometheus")
    textfiles = folder / "textfiles"
    textfiles.mkdir()
    program = install_program("native", folder / "zmxmondm")
    with running(lambda engines: Prometheus(engines, folder, textfiles)) as prometheus:
        yield prometheus, program, textfiles, folder


def export(program, output, lines=(), config=None, env=None, timeout=60):
    args = [program, "export", "-o", str(output)]
    args += ["--config", str(config)] if config else list(lines)
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, **(env or {})), timeout=timeout)
    assert done.stdout == b"" and done.returncode in (0, 1), done
    return done


def samples(text):
    """The file's samples as {(name, labels): value text}."""
    found = {}
    for line in text.splitlines():
        if line.startswith("#") or not line:
            continue
        m = SAMPLE.match(line)
        assert m, "not a sample line: %r" % line
        found[(m.group(1), m.group(2) or "")] = m.group(3)
    return found


def labels(metric):
    return "{%s}" % ",".join('%s="%s"' % (k, v) for k, v in sorted(metric.items())
                             if k not in ("__name__", "instance", "job"))


def scraped(prometheus, name):
    """{labels: value} of a metric as Prometheus' API gives it now."""
    return {labels(r["metric"]): float(r["value"][1]) for r in prometheus.query(name)}


def file_labels(text):
    """A label set of the file ({a="x\\"y"}) in the form labels() gives:
    sorted, values unescaped as Prometheus reads them."""
    pairs = re.findall(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\\]|\\\\.)*)"', text)
    unescape = {"\\\\": "\\", '\\"': '"', "\\n": "\n"}
    return labels({k: re.sub(r"\\\\.", lambda m: unescape[m.group(0)], v) for k, v in pairs})


def file_values(text, name):
    return {file_labels(lab): float(v) for (n, lab), v in samples(text).items() if n == name}


def test_example_configuration_reaches_prometheus(site):
    prometheus, program, textfiles, _ = site
    output = textfiles / "zmx-example.prom"
    export(program, output, config=ENGINE_FILES / "prometheus" / "zmxcheck-export.conf")
    text = output.read_text()
    names = {n for n, _ in samples(text)}
    assert "zmxcheck_up" in names and len(names) > 2, text
    # Every sample of the file arrives with its value (zmxcheck_up has
    # samples of the other tests' files too).
    for name in names:
        expected = file_values(text, name).items()
        wait_for("%s in Prometheus" % name, lambda: expected <= scraped(prometheus, name).items(), 30)
    assert scraped(prometheus, "node_textfile_scrape_error") == {"{}": 0.0}


def test_values_agree_with_the_program_and_a_monitor_without_one_stays_valid(site, tmp_path):
    prometheus, program, textfiles, _ = site
    output = textfiles / "zmx-values.prom"
    lines = ['zmx_processors "TALVIK" "2872344983"',
             'zmx_commit_limit_bytes "BRESKOTA" "Memory" "Commit Limit"',
             'zmx_disk_free_megabytes "BRESKOTA" "LogicalDisk" {disk} "Free Megabytes"',
             'zmx_os_caption "DUNMORL" "ROOT\\\\CIMV2" "Win32_OperatingSystem=@" "Caption"',
             # The loopback's link speed is unknown: no value, never a sample.
             'zmx_lo_bandwidth_bits "BRESKOTA" "Network Interface" "lo" "Current Bandwidth"']
    done = export(program, output, lines)
    assert done.returncode == 1 and b"Current Bandwidth" in done.stderr, done
    text = output.read_text()

    def value(*members):
        r = subprocess.run([program, "value", "--"] + list(members), stdout=subprocess.PIPE, timeout=30)
        assert r.returncode == 0, r
        return r.stdout.decode()

    wait_for("the values in Prometheus", lambda: scraped(prometheus, "zmx_lo_bandwidth_bits") == {} and
             scraped(prometheus, "zmxcheck_up{metric=\"zmx_lo_bandwidth_bits\"}") == {'{metric="zmx_lo_bandwidth_bits"}': 0.0},
             30)
    assert scraped(prometheus, "zmx_processors") == {"{}": float(value("TALVIK", "2872344983"))}
    assert scraped(prometheus, "zmx_commit_limit_bytes") == {"{}": float(value("BRESKOTA", "Memory", "Commit Limit"))}
    disks = scraped(prometheus, "zmx_disk_free_megabytes")
    assert disks and '{disk="/"}' in disks
    for lab, megabytes in disks.items():
        disk = re.match(r'\{disk="(.*)"\}$', lab).group(1)
        # Other builds on the machine write and delete while the test runs.
        assert megabytes == pytest.approx(float(value("BRESKOTA", "LogicalDisk", disk, "Free Megabytes")), rel=0.01)
    caption = value("DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "Caption")
    assert scraped(prometheus, "zmx_os_caption") == {'{value="%s"}' % caption: 1.0}
    assert scraped(prometheus, "node_textfile_scrape_error") == {"{}": 0.0}
    assert "# zmxcheck:" in text


def test_numbers_under_a_german_locale(site, tmp_path):
    prometheus, program, textfiles, _ = site
    german = german_locale(tmp_path)
    # The locale is real: the tool prints its decimal comma under it.
    tool = subprocess.run([str(ROOT / "build" / "native" / "bin" / "zmxmondm"), "-ASCII", "-data", "-path",
                           "BRESKOTA", "Memory", "% Committed Bytes In Use"],
                          stdout=subprocess.PIPE, env=dict(os.environ, **german), timeout=120)
    assert re.match(rb"^\d+,\d\d$", tool.stdout), tool
    output = textfiles / "zmx-german.prom"
    export(program, output, ['zmx_de_committed_percent "BRESKOTA" "Memory" "% Committed Bytes In Use"',
                             'zmx_de_processor_percent "BRESKOTA" "Processor" "_Total" "% Processor Time"'], env=german)
    text = output.read_text()
    assert "," not in "".join(v for v in samples(text).values())
    for name in ("zmx_de_committed_percent", "zmx_de_processor_percent"):
        wait_for(name, lambda: scraped(prometheus, name) == file_values(text, name), 30)
    assert scraped(prometheus, "node_textfile_scrape_error") == {"{}": 0.0}


def test_a_file_being_written_is_never_read(site, tmp_path):
    """node_exporter reads every *.prom file whenever it is scraped: a file
    seen while it is written would lose samples or fail the whole
    collector. The export's temporary file has a name it does not read, and
    the finished file replaces the old one in one rename."""
    prometheus, program, textfiles, _ = site
    # What a run killed while writing leaves behind.
    (textfiles / "zmx-big.prom.tmp.4242").write_text('zmx_big_first 1\nzmx_broken{le="')
    output = textfiles / "zmx-big.prom"
    # Some hundred processes: tens of kilobytes between the first line and the last.
    lines = ['zmx_big_first "TALVIK" "2872344983"',
             'zmx_big_working_set_bytes "BRESKOTA" "Process" {process} "Working Set"',
             'zmx_big_last "TALVIK" "2872344983"']
    seen = []
    stop = threading.Event()

    def scrape():
        while not stop.is_set():
            page = prometheus.scrape()
            seen.append(("zmx_big_first " in page, "zmx_big_last " in page,
                         'node_textfile_scrape_error 0' in page, "zmx_broken" in page))
            time.sleep(0.01)

    scraper = threading.Thread(target=scrape)
    scraper.start()
    try:
        # Three runs at least, and more while the scrapes are few: the
        # process list is read once a run, so a run may take only
        # milliseconds.
        runs, deadline = 0, time.monotonic() + 60
        while runs < 3 or (len(seen) <= 20 and time.monotonic() < deadline):
            export(program, output, lines)
            runs += 1
    finally:
        stop.set()
        scraper.join(30)
    assert len(seen) > 20
    assert all(error_free and not broken for _, _, error_free, broken in seen), seen
    # Each page held the whole file (its first and last lines) or, before the first run, none of it.
    assert all(first == last for first, last, _, _ in seen), seen
    assert seen[-1][:2] == (True, True)
    wait_for("the big file in Prometheus", lambda: scraped(prometheus, "zmx_big_last"), 30)
    assert scraped(prometheus, "node_textfile_scrape_error") == {"{}": 0.0}
