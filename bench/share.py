#!/usr/bin/python3
"""What one export of N instantaneous values costs against N `zmxcheck
value` calls of the same monitors, whole processes, side by side in one run.

  bench/share.py [--runs N] [--builds native,win32] [--build-root DIR ...] [--cpu N]

Each round runs, for every build root given (default: this checkout's
build/), the export once and the N value calls once, in an order turned by
one each round; each row is the median over the rounds of wall and CPU time
(user + system of the processes waited for, from wait4) and the ratio
export / values taken round by round. --build-root twice compares two
checkouts in the same rounds. The monitors are twenty instantaneous values
of the live library over its sources: memory and commit, the system counts,
one disk, the processor count and cores, and the CIM operating system. The
Win32 build runs under Wine in WINEPREFIX (default build/wineprefix), with
one wineserver kept up, on one processor (--cpu, default the first one this
process may use), as bench.py does.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
CIM_OS = ["DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@"]
MONITORS = [
    ["BRESKOTA", "Memory", "Available Bytes"],
    ["BRESKOTA", "Memory", "Committed Bytes"],
    ["BRESKOTA", "Memory", "Commit Limit"],
    ["BRESKOTA", "Memory", "% Committed Bytes In Use"],
    ["BRESKOTA", "System", "Processes"],
    ["BRESKOTA", "System", "Threads"],
    ["BRESKOTA", "System", "System Up Time"],
    ["BRESKOTA", "LogicalDisk", "{disk}", "% Free Space"],
    ["BRESKOTA", "LogicalDisk", "{disk}", "Free Megabytes"],
    ["TALVIK", "2872344983"],
] + [CIM_OS + [p] for p in ("FreePhysicalMemory", "TotalVisibleMemorySize", "NumberOfProcesses", "Caption", "CSName",
                            "Version", "LastBootUpTime", "TotalVirtualMemorySize", "FreeVirtualMemory")] + [
    ["DUNMORL", "ROOT\\CIMV2", 'Win32_Processor.DeviceID="CPU0"', "NumberOfCores"]]


def quoted(member):
    return '"' + member.replace("\\", "\\\\").replace('"', '\\"') + '"'


def timed(command, env):
    """Wall and CPU seconds of one run; its output goes to /dev/null (a
    regular file would do as well: zmxcheck writes little)."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(command, stdout=null, stderr=null, stdin=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("failed (%d): %s" % (child.returncode, " ".join(command)))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--builds", default="native,win32")
    parser.add_argument("--build-root", action="append", default=None)
    parser.add_argument("--cpu", default=None)
    args = parser.parse_args()
    roots = [Path(r) for r in (args.build_root or [ROOT / "build"])]
    cpu = args.cpu or str(min(os.sched_getaffinity(0)))
    if cpu != "any":
        os.sched_setaffinity(0, {int(cpu)})
    env = dict(os.environ, LANG="C.UTF-8", WINEARCH="win32", WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        cases = []
        for build in args.builds.split(","):
            windows = build == "win32"
            disk = "C:" if windows else "/"
            paths = [[m.replace("{disk}", disk) for m in p] for p in MONITORS]
            config = tmp / ("%s.conf" % build)
            config.write_text("".join("zmx_m%d %s\n" % (i, " ".join(quoted(m) for m in p))
                                      for i, p in enumerate(paths)))
            for root in roots:
                program = root / build / "bin" / ("zmxcheck.exe" if windows else "zmxcheck")
                if not program.exists():
                    continue
                prefix = ["wine"] if windows else []
                out = tmp / ("%s-%d.prom" % (build, len(cases)))
                export = prefix + [str(program), "export", "-o", str(out), "--config", str(config)]
                values = [prefix + [str(program), "value", "--"] + p for p in paths]
                cases.append(("%s %s" % (build, root), export, values))
        if any(c[0].startswith("win32") for c in cases):
            # Already up (the test suite's, say) is as good. Its output goes
            # nowhere: the server outlives this script and would hold a pipe.
            subprocess.run(["wineserver", "-p"], env=env, check=False, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _, export, values in cases:  # warm up
            timed(export, env)
            timed(values[0], env)
        rows = {name: [] for name, _, _ in cases}
        for round_ in range(args.runs):
            order = cases[round_ % len(cases):] + cases[:round_ % len(cases)]
            for name, export, values in order:
                a = timed(export, env)
                b = [timed(v, env) for v in values]
                rows[name].append((a, (sum(x[0] for x in b), sum(x[1] for x in b))))
        print("medians of %d rounds, milliseconds; %d instantaneous values" % (args.runs, len(MONITORS)))
        for name, runs in rows.items():
            med = lambda f: statistics.median(f(r) for r in runs)
            print("%-60s export wall %7.2f cpu %7.2f | values wall %7.2f cpu %7.2f | ratio wall %.3f cpu %.3f" % (
                name, 1000 * med(lambda r: r[0][0]), 1000 * med(lambda r: r[0][1]), 1000 * med(lambda r: r[1][0]),
                1000 * med(lambda r: r[1][1]), med(lambda r: r[0][0] / r[1][0]),
                med(lambda r: r[0][1] / r[1][1] if r[1][1] else 0)))


if __name__ == "__main__":
    main()
