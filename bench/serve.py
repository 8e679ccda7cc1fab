#!/usr/bin/python3
"""The resident exporter against node_exporter, side by side in one run, on
127.0.0.1 and ports of their own, each pinned to one processor of its own:

  scrape   wall time of one scrape over a kept-alive connection (median and
           99th percentile of N, the two alternated), and CPU per scrape
           (the time on a processor of all the process's threads over the N
           scrapes, from /proc/PID/task/*/schedstat): zmxserve
           with the shipped configuration, node_exporter with the meminfo,
           cpu, filesystem and netdev collectors.
  rates    every scrape after the first second: how many of them lack a
           rate, and the slowest.
  hour     CPU of an hour at a 15 s interval: the idle CPU measured over
           IDLE seconds (zmxserve lists its {label}s every 60 s meanwhile)
           scaled to 3600 s, plus 240 scrapes at the measured cost.
  memory   RSS after 1,000 scrapes and after 2,000.
  wine     (with build/win32) zmxserve.exe under Wine in the foreground, the
           process the service runs: the same scrape figures.

  bench/serve.py [--scrapes N] [--spacing SEC] [--idle SEC] [--no-wine]
"""
import argparse
import http.client
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
CONFIG = ROOT / "engines" / "prometheus" / "zmxcheck-export.conf"
RATES = (b"zmx_processor_time_percent{", b"zmx_network_received_bytes_per_second{")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_ns(pid):
    """CPU time of every thread of the process, in ns (schedstat's first
    field: time on a processor, finer than the stat file's 10 ms ticks)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, task)).read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def rss_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class Exporter:
    def __init__(self, name, command, cpu, find=None, env=None, log=None):
        self.name = name
        self.port = int(command[-1].rsplit(":", 1)[1]) if ":" in command[-1] else None
        self.log = open(log, "wb")
        self.proc = subprocess.Popen(["taskset", "-c", str(cpu)] + command, stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
        self.find = find

    def start(self, port, timeout=60):
        self.port = port
        deadline = time.monotonic() + timeout
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise SystemExit("%s did not start" % self.name)
                time.sleep(0.05)
        # The process that does the work (under Wine not the one started).
        self.pid = self.proc.pid
        if self.find:
            out = subprocess.run(["pgrep", "-f", self.find], stdout=subprocess.PIPE, text=True).stdout.split()
            self.pid = int(out[-1])
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        return self

    def scrape(self):
        start = time.perf_counter()
        self.connection.request("GET", "/metrics")
        r = self.connection.getresponse()
        body = r.read()
        return time.perf_counter() - start, body

    def stop(self):
        self.connection.close()
        self.proc.terminate()
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def scrapes(exporters, n, spacing=0.0):
    """N scrapes of each, alternated, spacing seconds between rounds (the
    CPU of the wait is in the figure too): {name: (wall times, CPU ms per
    scrape)}."""
    walls = {e.name: [] for e in exporters}
    before = {e.name: cpu_ns(e.pid) for e in exporters}
    for _ in range(n):
        for e in exporters:
            walls[e.name].append(e.scrape()[0])
        if spacing:
            time.sleep(spacing)
    return {e.name: (walls[e.name], (cpu_ns(e.pid) - before[e.name]) / 1e6 / n) for e in exporters}


def ms(seconds):
    return "%.3f" % (seconds * 1000)


def report(results, against):
    base_wall = statistics.median(results[against][0])
    base_cpu = results[against][1]
    for name, (walls, cpu) in results.items():
        walls = sorted(walls)
        median = statistics.median(walls)
        p99 = walls[int(len(walls) * 0.99) - 1]
        print("  %-22s wall median %s ms  p99 %s ms  CPU %.3f ms/scrape   (%.2fx wall, %.2fx CPU of %s)"
              % (name, ms(median), ms(p99), cpu, median / base_wall, cpu / base_cpu if base_cpu else float("nan"),
                 against))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scrapes", type=int, default=500)
    parser.add_argument("--idle", type=int, default=120)
    parser.add_argument("--no-wine", action="store_true")
    # The live library reads a source once for every monitor that asks
    # within 250 ms: scrapes closer than that share their readings, as
    # scrapes by Prometheus (every 15 s or so) never do.
    parser.add_argument("--spacing", type=float, default=0.3)
    a = parser.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="zmx-bench-serve-"))
    native = ROOT / "build" / "native" / "bin"
    inst = scratch / "native"
    inst.mkdir()
    for f in ("zmxserve", "libZMXUCD32.so", "libzmxmonap.so"):
        shutil.copy2(native / f, inst / f)
    started = []
    try:
        zport, nport = free_port(), free_port()
        z = Exporter("zmxserve", [str(inst / "zmxserve"), "--config", str(CONFIG), "--listen",
                                  "127.0.0.1:%d" % zport], 2, log=scratch / "zmxserve.log")
        started.append(z)
        n = Exporter("node_exporter", ["prometheus-node-exporter", "--collector.disable-defaults",
                                       "--collector.meminfo", "--collector.cpu", "--collector.filesystem",
                                       "--collector.netdev", "--web.listen-address=127.0.0.1:%d" % nport], 3,
                     log=scratch / "node_exporter.log")
        started.append(n)
        z.start(zport)
        n.start(nport)
        exporters = [z, n]
        wine = None
        if not a.no_wine and (ROOT / "build" / "win32" / "bin" / "zmxserve.exe").exists():
            win = ROOT / "build" / "win32" / "bin"
            winst = scratch / "win32"
            winst.mkdir()
            for f in ("zmxserve.exe", "ZMXUCD32.dll", "zmxmonap.dll"):
                shutil.copy2(win / f, winst / f)
            wport = free_port()
            wine = Exporter("zmxserve.exe (Wine)", [str(WINE_RUN), str(winst / "zmxserve.exe"), "--config",
                                                    "Z:" + str(CONFIG).replace("/", "\\"), "--listen",
                                                    "127.0.0.1:%d" % wport], 4,
                            find="zmxserve.exe --config .* --listen 127.0.0.1:%d" % wport,
                            log=scratch / "wine.log")
            started.append(wine)
            wine.start(wport)
            exporters.append(wine)
        time.sleep(1.5)  # every rate past its first interval

        first = {e.name: e.scrape()[1] for e in exporters}
        print("scrape bytes: " + ", ".join("%s %d" % (k, len(v)) for k, v in first.items()))
        print("scrape (%d each, alternated, %g s between rounds):" % (a.scrapes, a.spacing))
        results = scrapes(exporters, a.scrapes, a.spacing)
        report(results, "node_exporter")
        memory = {e.name: rss_kib(e.pid) for e in exporters}
        results2 = scrapes(exporters, a.scrapes, a.spacing)
        print("memory: RSS after %d scrapes / after %d:" % (a.scrapes + 1, 2 * a.scrapes + 1))
        for e in exporters:
            print("  %-22s %6d KiB / %6d KiB" % (e.name, memory[e.name], rss_kib(e.pid)))
        del results2

        for e in [z] + ([wine] if wine else []):
            missing, slowest = 0, 0.0
            for _ in range(100):
                wall, body = e.scrape()
                slowest = max(slowest, wall)
                missing += not all(r in body for r in RATES) or any(
                    b'zmxcheck_up{metric="%s"' % r.rstrip(b"{") in line and line.endswith(b" 0")
                    for r in RATES for line in body.splitlines())
                time.sleep(0.01)
            print("rates: %s, 100 scrapes after the first second: %d without every rate, slowest %s ms"
                  % (e.name, missing, ms(slowest)))

        print("hour at 15 s (idle CPU over %d s scaled to 3600 s + 240 scrapes):" % a.idle)
        before = {e.name: cpu_ns(e.pid) for e in exporters}
        time.sleep(a.idle)
        for e in exporters:
            idle_ms = (cpu_ns(e.pid) - before[e.name]) / 1e6
            hour = idle_ms * 3600 / a.idle + 240 * results[e.name][1]
            print("  %-22s idle %.1f ms in %d s -> %.0f ms CPU an hour" % (e.name, idle_ms, a.idle, hour))
    finally:
        for e in started:
            e.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
