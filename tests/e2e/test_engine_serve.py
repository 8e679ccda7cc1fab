"""zmxserve scraped by Prometheus, natively and the Win32 program under
Wine: every family it serves is queried back, a rate is there from the
second scrape, and clients that misbehave meanwhile leave no gap in the
scrapes."""
import json
import os
import shutil
import socket
import threading
import time
import urllib.parse
import urllib.request

import pytest

from engines import ENGINE_FILES, free_port, need, running, stop_wine, wait_for, wine_prefix
from helpers import ROOT, WINE_RUN, available_builds, to_windows

pytestmark = pytest.mark.engines

CONFIG = ENGINE_FILES / "prometheus" / "zmxcheck-export.conf"


class Site:
    def __init__(self, engines, folder, build):
        need("prometheus", "prometheus")
        bin_ = ROOT / "build" / build / "bin"
        windows = build == "win32"
        names = ["zmxserve.exe", "ZMXUCD32.dll", "zmxmonap.dll"] if windows else \
            ["zmxserve", "libZMXUCD32.so", "libzmxmonap.so"]
        if not (bin_ / names[0]).is_file():
            pytest.skip("%s has no %s" % (build, names[0]))
        inst = folder / "inst"
        inst.mkdir()
        for n in names:
            shutil.copy2(bin_ / n, inst / n)
        self.port = free_port()
        listen = "127.0.0.1:%d" % self.port
        if windows:
            self.wine = wine_prefix()
            engines.cleanups.append(lambda: stop_wine(self.wine))
            argv = [WINE_RUN, inst / names[0], "--config", to_windows(CONFIG), "--listen", listen]
        else:
            self.wine = None
            argv = [inst / names[0], "--config", CONFIG, "--listen", listen]
        self.exporter = engines.start("zmxserve", argv, folder, env=self.wine)
        wait_for("zmxserve", lambda: self.scrape(), 60, daemon=self.exporter)
        self.prometheus_port = free_port()
        conf = folder / "prometheus.yml"
        # Under Wine a scrape of the live monitors takes about 100 ms, and
        # more on a loaded machine: a longer interval there.
        self.interval = 2 if windows else 1
        conf.write_text("global:\n  scrape_interval: %ds\n  scrape_timeout: %ds\n" % (self.interval, self.interval) +
                        "scrape_configs:\n  - job_name: zmx\n    static_configs:\n"
                        "      - targets: ['%s']\n" % listen)
        self.server = engines.start("prometheus", [
            "prometheus", "--config.file=%s" % conf, "--storage.tsdb.path=%s" % (folder / "tsdb"),
            "--web.listen-address=127.0.0.1:%d" % self.prometheus_port], folder)
        wait_for("Prometheus", lambda: self.query("up") is not None, 60, daemon=self.server)

    def scrape(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.port, timeout=10) as r:
            return r.read().decode()

    def query(self, expression):
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (self.prometheus_port,
                                                       urllib.parse.urlencode({"query": expression}))
        with urllib.request.urlopen(url, timeout=10) as r:
            answer = json.loads(r.read())
        assert answer["status"] == "success", answer
        return answer["data"]["result"]

    def samples(self, selector, seconds):
        """[(timestamp, value)] of one series over the last seconds."""
        result = self.query("%s[%ds]" % (selector, seconds))
        assert len(result) == 1, result
        return [(float(t), float(v)) for t, v in result[0]["values"]]


def hostile(port, seconds):
    """A byte a second, 500 connections at once, a megabyte of header,
    malformed requests and clients that close mid-answer, for seconds."""
    stop = time.monotonic() + seconds
    threads = []

    def slow():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
                for b in b"GET /metrics HTTP/1.1\r\n" * 3:
                    if time.monotonic() > stop:
                        return
                    c.sendall(bytes([b]))
                    time.sleep(1)
        except OSError:
            pass

    def flood():
        while time.monotonic() < stop:
            held = []
            for _ in range(500):
                try:
                    held.append(socket.create_connection(("127.0.0.1", port), timeout=5))
                except OSError:
                    break
            time.sleep(0.5)
            for c in held:
                c.close()

    def junk():
        while time.monotonic() < stop:
            for data in (b"GARBAGE\r\n\r\n", b"GET /metrics HTTP/1.1\r\nX: " + b"a" * (1 << 20) + b"\r\n\r\n",
                         b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"):
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=5) as c:
                        c.sendall(data)
                        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                except OSError:
                    pass
            time.sleep(0.05)

    for target in [slow] * 5 + [flood, junk]:
        t = threading.Thread(target=target)
        t.start()
        threads.append(t)
    for t in threads:
        t.join(seconds + 60)


@pytest.mark.parametrize("build", ["native", "win32"])
def test_prometheus_scrapes_every_family_and_keeps_scraping_under_hostile_clients(request, tmp_path, build):
    if build not in available_builds(request.config):
        pytest.skip("%s is not among the builds tested" % build)
    with running(lambda engines: Site(engines, tmp_path, build)) as site:
        # Two scrapes in: a rate is there from the second one.
        wait_for("two scrapes", lambda: len(site.samples('up{job="zmx"}', 60)) >= 2, 60, daemon=site.server)
        ups = site.samples('up{job="zmx"}', 60)
        assert ups[0][1] == 1 and ups[1][1] == 1, ups
        rate = site.query("zmx_processor_time_percent")
        assert rate, "no processor rate"
        first_rate = min(float(v[0]) for r in site.query("zmx_processor_time_percent[60s]") for v in r["values"])
        assert first_rate <= ups[1][0] + 0.5
        # Every family the exporter serves, queried back.
        families = {line.split()[2] for line in site.scrape().splitlines() if line.startswith("# TYPE ")}
        assert "zmx_memory_available_bytes" in families and "zmxcheck_up" in families
        for family in sorted(families):
            assert site.query(family), family

        before = time.time()
        hostile(site.port, 15)
        after = time.time()
        wait_for("a scrape after the clients", lambda: site.samples('up{job="zmx"}', 5), 30)
        window = int(time.time() - before) + 2
        ups = [(t, v) for t, v in site.samples('up{job="zmx"}', window) if before - 1 <= t <= after + 1]
        assert ups and all(v == 1 for _, v in ups), ups
        gaps = [b[0] - a[0] for a, b in zip(ups, ups[1:])]
        assert max(gaps) < 2.5 * site.interval, gaps
        assert len(ups) >= (after - before) / site.interval - 3
        duration = site.samples('scrape_duration_seconds{job="zmx"}', window)
        assert max(v for _, v in duration) < site.interval
