#!/usr/bin/env python3
"""How the cost of one Process value and of one service value grows with the
machine: whole-process time of `-data`, medians, with builds side by side in
one run (every round runs each build once, in turn).

process  (native) -data of one process's Working Set with the machine's
         processes, then with sleepers started up to --processes totals
         (bounded; each killed by its pid at the end).
service  (win32, under Wine) -data of one service's State with Wine's own
         services, then with --services more created by `sc create` in a
         prefix of the benchmark's own (removed with it); beside it, the
         same build's -data of a memory value, which reads no service.
load     (win32, under Wine) -data of an instant value that needs no network
         DLL (Memory Available Bytes) and of one that does (an interface's
         Packets Received Errors), in WINEPREFIX (default build/wineprefix):
         what loading only the DLLs a value needs is worth.

  bench/growth.py [--runs N] [--parts process,service,load] [--compare BUILD_ROOT] [--cpu N|any]
                  [--processes 400,1400] [--services 100,400]

--compare names another checkout's build folder (its native and win32
builds): each figure is then given for both, measured in the same rounds.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bench import pin

ROOT = Path(__file__).resolve().parents[1]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
PROCESS = ["-ASCII", "-data", "-path", "BRESKOTA", "Process", "zmxbenchp", "Working Set"]
MEMORY = ["-ASCII", "-data", "-path", "BRESKOTA", "Memory", "Available Bytes"]
SERVICE = ["-ASCII", "-data", "-path", "DUNMORL", "ROOT\\CIMV2", 'Win32_Service.Name="PlugPlay"', "State"]


def install(root, build, folder):
    """The tool, ZMXUCD32 and the live zmxmonap, stripped as shipped."""
    windows = build == "win32"
    bin_dir = Path(root) / build / "bin"
    names = ["zmxmondm.exe", "ZMXUCD32.dll", "zmxmonap.dll"] if windows else \
        ["zmxmondm", "libZMXUCD32.so", "libzmxmonap.so"]
    folder.mkdir(parents=True)
    for name in names:
        shutil.copy2(bin_dir / name, folder / name)
        subprocess.run(["i686-w64-mingw32-strip" if windows else "strip", str(folder / name)], check=True)
    return folder / names[0]


def timed(command, out):
    with open(out, "wb") as o:
        start = time.perf_counter()
        code = subprocess.run(command, stdout=o, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
        elapsed = (time.perf_counter() - start) * 1000
    return elapsed, code


def rounds(commands, runs, scratch):
    """Medians in ms of each command, run in turn within each round."""
    times = {label: [] for label in commands}
    for label, command in commands.items():  # warm up, and check it works
        _, code = timed(command, scratch / "out")
        if code != 0 or not (scratch / "out").read_bytes():
            sys.exit("%s: %s gave %d %r" % (label, command, code, (scratch / "out").read_bytes()[:200]))
    for _ in range(runs):
        for label, command in commands.items():
            times[label].append(timed(command, scratch / "out")[0])
    return {label: statistics.median(t) for label, t in times.items()}


def count_processes():
    return sum(1 for e in os.listdir("/proc") if e.isdigit())


def process_part(roots, runs, totals, scratch):
    tools = {label: install(root, "native", scratch / ("p-" + label)) for label, root in roots.items()}
    target = subprocess.Popen([sys.executable, "-c", "open('/proc/self/comm', 'w').write('zmxbenchp')\n"
                               "import time; print('ready', flush=True); time.sleep(3600)"],
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    assert target.stdout.readline().strip() == b"ready"
    sleepers = []
    try:
        rows = []
        for total in [None] + totals:
            while total is not None and count_processes() < total:
                sleepers.append(subprocess.Popen(["sleep", "3600"], stdin=subprocess.DEVNULL))
                if len(sleepers) > 5000:
                    sys.exit("more than 5,000 sleepers started; stopping")
            rows.append((count_processes(), rounds({l: [str(t)] + PROCESS for l, t in tools.items()}, runs, scratch)))
        return rows
    finally:
        for p in sleepers + [target]:
            p.kill()
        for p in sleepers + [target]:
            p.wait()


def wine(prefix_env, *args, check=True):
    r = subprocess.run([str(WINE_RUN)] + list(args), env=prefix_env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    if check and r.returncode != 0:
        sys.exit("wine %s: %d" % (" ".join(args), r.returncode))


def count_services(env, scratch):
    out = scratch / "services"
    with open(out, "wb") as o:
        subprocess.run([str(WINE_RUN), "wmic", "path", "Win32_Service", "get", "Name"], env=env, stdout=o,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    text = out.read_bytes().decode("utf-16", errors="replace")
    return max(0, len([l for l in text.splitlines() if l.strip()]) - 1)


def service_part(roots, runs, more, scratch, cpu):
    env = dict(os.environ, WINEPREFIX=str(scratch / "prefix"))
    subprocess.run([str(ROOT / "tools" / "wine-server.sh")], env=env, check=True, stdout=subprocess.DEVNULL)
    if cpu is not None:
        saved = os.environ.get("WINEPREFIX")
        os.environ["WINEPREFIX"] = env["WINEPREFIX"]
        pin(cpu)
        if saved is None:
            del os.environ["WINEPREFIX"]
        else:
            os.environ["WINEPREFIX"] = saved
    try:
        tools = {label: install(root, "win32", scratch / ("s-" + label)) for label, root in roots.items()}
        rows, made = [], 0
        for extra in [0] + more:
            while made < extra:
                # With a display name: an older library compared may crash on a service without one.
                wine(env, "sc", "create", "zmxbench%d" % made, "binPath=", "C:\\windows\\system32\\notepad.exe",
                     "DisplayName=", "Bench %d" % made)
                made += 1
            commands = {l: [str(WINE_RUN), "Z:" + str(t).replace("/", "\\")] + SERVICE for l, t in tools.items()}
            # What the same start costs with a value that reads no service.
            commands["memory"] = [str(WINE_RUN), "Z:" + str(tools["this"]).replace("/", "\\")] + MEMORY
            saved = os.environ.copy()
            os.environ.update(env)
            try:
                # Counted first: wmic also waits for a new prefix's services to be up.
                count = count_services(env, scratch)
                rows.append((count, rounds(commands, runs, scratch)))
            finally:
                os.environ.clear()
                os.environ.update(saved)
        return rows
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def load_part(roots, runs, scratch, cpu):
    os.environ.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    subprocess.run([str(ROOT / "tools" / "wine-server.sh")], check=True, stdout=subprocess.DEVNULL)
    if cpu is not None:
        pin(cpu)
    tools = {label: install(root, "win32", scratch / ("l-" + label)) for label, root in roots.items()}
    rows = []
    for path in (["BRESKOTA", "Memory", "Available Bytes"], ["BRESKOTA", "Network Interface", "lo",
                                                            "Packets Received Errors"]):
        commands = {l: [str(WINE_RUN), "Z:" + str(t).replace("/", "\\"), "-ASCII", "-data", "-path"] + path
                    for l, t in tools.items()}
        rows.append((path[1], rounds(commands, runs, scratch)))
    labels = list(rows[0][1])
    print("-data under Wine, stripped")
    print("  %-18s  " % "value" + "  ".join("%12s" % l for l in labels) + ("   ratio" if len(labels) == 2 else ""))
    for name, medians in rows:
        line = "  %-18s  " % name + "  ".join("%9.2f ms" % medians[l] for l in labels)
        if len(labels) == 2:
            line += "   %.2f" % (medians[labels[1]] / medians[labels[0]])
        print(line)


def show(title, unit, rows):
    labels = list(rows[0][1])
    print(title)
    compared = len(labels) > 1 and labels[0] == "compared"
    print("  %8s  " % unit + "  ".join("%12s" % l for l in labels) + ("   this/compared" if compared else ""))
    for count, medians in rows:
        line = "  %8d  " % count + "  ".join("%9.2f ms" % medians[l] for l in labels)
        if compared:
            line += "   %.2f" % (medians["this"] / medians["compared"])
        print(line)
    first, last = rows[0], rows[-1]
    if last[0] > first[0]:
        for l in labels:
            print("  %s: +%.1f us per added %s" % (l, (last[1][l] - first[1][l]) * 1000 / (last[0] - first[0]),
                                                   {"processes": "process", "services": "service"}[unit]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--parts", default="process,service,load")
    parser.add_argument("--compare", help="another checkout's build folder")
    parser.add_argument("--processes", default="400,1400")
    parser.add_argument("--services", default="100,400")
    parser.add_argument("--cpu", default=str(min(os.sched_getaffinity(0))),
                        help="the one processor everything runs on, the wineserver too (as bench.py); any: no pinning")
    options = parser.parse_args()
    cpu = None if options.cpu == "any" else int(options.cpu)
    if cpu is not None:
        os.sched_setaffinity(0, {cpu})
    roots = {"this": ROOT / "build"}
    if options.compare:
        roots = {"compared": Path(options.compare), "this": ROOT / "build"}
    os.environ.setdefault("LANG", "C.UTF-8")
    os.environ.setdefault("LC_ALL", "C.UTF-8")
    parts = options.parts.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        scratch = Path(tmp)
        print("medians of %d runs per point; builds side by side in each round" % options.runs)
        if "process" in parts:
            totals = [int(n) for n in options.processes.split(",")]
            show("-data of one process's Working Set (native)", "processes",
                 process_part(roots, options.runs, totals, scratch))
        if "service" in parts:
            more = [int(n) for n in options.services.split(",")]
            show("-data of one service's State (win32 under Wine)", "services",
                 service_part(roots, options.runs, more, scratch, cpu))
        if "load" in parts:
            load_part(roots, options.runs, scratch, cpu)


if __name__ == "__main__":
    main()
