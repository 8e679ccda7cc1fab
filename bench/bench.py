#!/usr/bin/env python3
"""Whole-process benchmarks of the tool; bench/run.sh starts it.

listing  -ASCII -list -path against the scenario zmxmonap serving a NodeList
         of 10, 1,000 and 100,000 generated nodes: median wall time, peak
         resident memory (Linux only), and the cost per node.
trace    one trace record through RAS (zmx_raswriter) against the floor of
         opening, appending one line to and closing the same file (floor.cc),
         and a -list of 1,000 nodes with tracing on against tracing off.
responsefiles
         -ASCII with one and with three 1 MiB response files, each naming
         one missing response file 349,000 times: median wall time.
console  -list of 10, 1,000 and 100,000 nodes and the usage text, written to
         a terminal (a pseudo-terminal through script), to the null device
         and to a file, beside the floor of a program that writes the same
         bytes in one call (onewrite.cc).
startup  -data of an instant value, the tool's whole start, rung by rung
         beside the floors of startfloor.cc (natively a C and a C++
         program, under Wine an exe that imports one DLL and loads
         another): the runs interleaved, medians of per-round ratios.

Medians over --runs runs (default 7). Nothing of the project is built here;
floor.cc is compiled into a temporary folder. Output of the programs goes to
regular files: never a pipe (Wine's services may hold a pipe open), and never
/dev/null, which Wine treats as a character device, so that the C runtime
writes standard output unbuffered (about 1 ms per line there).
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
HERE = Path(__file__).resolve().parent
WINE_RUN = ROOT / "tools" / "wine-run.sh"
RECORDS = 2000


def to_windows(path):
    return "Z:" + str(path).replace("/", "\\")


class Build:
    def __init__(self, name, root=ROOT / "build"):
        self.name = name
        self.bin = Path(root) / name / "bin"
        self.windows = name == "win32"
        self.suffix = ".exe" if self.windows else ""

    def available(self):
        return (self.bin / ("zmxmondm" + self.suffix)).exists()

    def install(self, folder):
        """The tool, ZMXUCD32 and the scenario zmxmonap in one folder,
        stripped as the release package strips them. Unstripped, a build
        carries its debugging information, which Wine reads in with every
        image it loads (about 5 MB for the three)."""
        folder.mkdir(parents=True, exist_ok=True)
        ucd, lib = ("ZMXUCD32.dll", "zmxmonap.dll") if self.windows else ("libZMXUCD32.so", "libzmxmonap.so")
        strip = "i686-w64-mingw32-strip" if self.windows else "strip"
        for source in (self.bin / ("zmxmondm" + self.suffix), self.bin / ucd, self.bin / "testlib" / lib):
            shutil.copy2(source, folder)
            subprocess.run([strip, str(folder / source.name)], check=True)
        return folder / ("zmxmondm" + self.suffix)

    def command(self, exe, args):
        return ([str(WINE_RUN), str(exe)] if self.windows else [str(exe)]) + [str(a) for a in args]

    def path(self, path):
        return to_windows(path) if self.windows else str(path)


def environment(scenario=None):
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all")
    env.pop("ZMXMONAP_JOURNAL", None)
    env.pop("ZMXMONAP_SCENARIO", None)
    if scenario:
        env["ZMXMONAP_SCENARIO"] = str(scenario)
    return env


def run_once(command, env, out, before=None):
    if before:
        before()
    with open(out, "wb") as o, open(str(out) + ".err", "wb") as e:
        start = time.perf_counter()
        proc = subprocess.run(command, stdout=o, stderr=e, stdin=subprocess.DEVNULL, env=env)
        elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(command), Path(str(out) + ".err").read_text()))
    return elapsed


def median_time(command, env, runs, out, before=None):
    """Median wall seconds of runs, after one run that is not counted."""
    run_once(command, env, out, before)
    return statistics.median(run_once(command, env, out, before) for _ in range(runs))


def median_peak_kib(command, env, runs, scratch):
    """Median peak resident set size (KiB) from /usr/bin/time -v."""
    report = scratch / "time-v.txt"
    peaks = []
    for _ in range(runs):
        run_once(["/usr/bin/time", "-v", "-o", str(report)] + command, env, scratch / "peak.out")
        for line in report.read_text().splitlines():
            if "Maximum resident set size" in line:
                peaks.append(int(line.split(":")[-1]))
    return statistics.median(peaks)


def listing(builds, runs, scratch):
    sizes = (10, 1000, 100000)
    print("== listing: -ASCII -list -path, NodeList of N generated nodes, median of %d runs" % runs)
    print("%-7s %8s %11s %13s %13s" % ("build", "N", "wall ms", "peak RSS MiB", "us/node"))
    for build in builds:
        exe = build.install(scratch / ("list-" + build.name))
        times = {}
        for n in sizes:
            scenario = scratch / ("generate-%d.scn" % n)
            scenario.write_text("nodelist generate=%d\n" % n)
            env = environment(build.path(scenario))
            command = build.command(exe, ["-ASCII", "-list", "-path"])
            # The output is checked once: six lines per node.
            out = scratch / "list.out"
            run_once(command, env, out)
            lines = out.read_bytes().count(b"\n")
            if lines != 6 * n:
                sys.exit("%s: %d lines for %d nodes" % (build.name, lines, n))
            times[n] = median_time(command, env, runs, out)
            peak = "%.1f" % (median_peak_kib(command, env, runs, scratch) / 1024) if not build.windows else "-"
            print("%-7s %8d %11.1f %13s %13.2f" % (build.name, n, times[n] * 1e3, peak, times[n] / n * 1e6))
        # Growth: the cost of each further node, start-up taken out.
        small = (times[1000] - times[10]) / (1000 - 10) * 1e6
        large = (times[100000] - times[10]) / (100000 - 10) * 1e6
        print("%-7s marginal us/node: 10->1000 %.2f, 10->100000 %.2f, ratio %.2f" %
              (build.name, small, large, large / small if small > 0 else float("nan")))
    print("(peak memory is not measured under Wine: the process there is Wine's loader and services)")


def response_files(builds, runs, scratch):
    # "@x " 349,000 times is 1,047,000 bytes, just within the 1 MiB a
    # response file may have; x does not exist. Neither -data nor -list:
    # the run ends with 0 once the command line is scanned.
    names = scratch / "names.rsp"
    names.write_bytes(b"@x " * 349000)
    scenario = scratch / "empty.scn"
    scenario.write_text("")
    print("== responsefiles: -ASCII @names.rsp, names.rsp naming a missing file 349,000 times, median of %d runs"
          % runs)
    print("%-7s %6s %11s" % ("build", "files", "wall ms"))
    for build in builds:
        exe = build.install(scratch / ("rsp-" + build.name))
        env = environment(build.path(scenario))
        for files in (1, 3):
            command = build.command(exe, ["-ASCII"] + ["@" + build.path(names)] * files)
            wall = median_time(command, env, runs, scratch / "rsp.out")
            print("%-7s %6d %11.1f" % (build.name, files, wall * 1e3))


def compile_floor(build, scratch, source="floor.cc"):
    out = scratch / (Path(source).stem + "-" + build.name + build.suffix)
    compiler = "i686-w64-mingw32-g++-posix" if build.windows else "g++"
    extra = ["-static"] if build.windows else []
    subprocess.run([compiler, "-O2", "-std=c++17", "-o", str(out), str(HERE / source)] + extra, check=True)
    return out


def console(builds, runs, scratch, limit):
    """Each case to each sink, beside onewrite writing the same bytes.

    The terminal is a pseudo-terminal that script(1) opens (its copy of the
    output goes to a file); under Wine a terminal is a character device, as a
    Windows console is, and so is the null device. A case whose first run
    takes longer than limit seconds is stopped there and shown as more than
    that."""
    cases = [("list 10", 10), ("list 1000", 1000), ("list 100000", 100000), ("usage", None)]
    sinks = ("terminal", "null", "file")
    print("== console: median of %d runs (ms), tool beside the one-write floor; runs over %d s are cut" %
          (runs, limit))
    print("%-7s %-12s %-9s %11s %11s %8s" % ("build", "case", "sink", "tool ms", "floor ms", "ratio"))
    for build in builds:
        exe = build.install(scratch / ("console-" + build.name))
        onewrite = compile_floor(build, scratch, "onewrite.cc")
        for name, nodes in cases:
            if nodes is None:
                args, env = ["-help"], environment()
            else:
                scenario = scratch / ("generate-%d.scn" % nodes)
                scenario.write_text("nodelist generate=%d\n" % nodes)
                args, env = ["-ASCII", "-list", "-path"], environment(build.path(scenario))
            # The bytes the floor writes: the tool's own output, taken once.
            expected = scratch / ("expected-%s-%s" % (build.name, name.replace(" ", "")))
            with open(expected, "wb") as o:
                subprocess.run(build.command(exe, args), stdout=o, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, env=env)
            tool = build.command(exe, args)
            floor = build.command(onewrite, [build.path(expected)])
            for sink in sinks:
                tool_s, floor_s = sink_medians((tool, floor), env, runs, scratch, sink, limit)
                ratio = "%.2f" % (tool_s[0] / floor_s[0]) if not tool_s[1] and not floor_s[1] else "-"
                print("%-7s %-12s %-9s %11s %11s %8s" % (build.name, name, sink, show(tool_s), show(floor_s), ratio))
                sys.stdout.flush()


def show(cell):
    seconds, cut = cell
    return (">%.0f" if cut else "%.1f") % (seconds * 1e3)


def timed_run(command, out, err, env, limit):
    """(wall seconds, cut): the run is killed, with its process group, once
    it passes limit. Not subprocess.run(timeout=...): that waits by polling
    with sleeps that double from 0.5 ms, so a run of a few milliseconds
    would be measured as 3.5 or 7.5 ms by the step it ends in."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env,
                            start_new_session=True)
    def kill():
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass

    killer = threading.Timer(limit, kill)
    killer.start()
    try:
        proc.wait()
    finally:
        killer.cancel()
    elapsed = time.perf_counter() - start
    return elapsed, elapsed >= limit and proc.returncode != 0


def sink_medians(commands, env, runs, scratch, sink, limit):
    """[(median seconds, cut)] for each command, their runs alternating so
    that a change in the machine's load, or a step in a start-up time, falls
    on all of them alike. A command whose first run passes limit is cut
    there; one whose first run takes more than half of it is run once."""
    out = scratch / "console.out"
    if sink == "terminal":
        commands = [["script", "-qefc", " ".join(shlex.quote(c) for c in command), "/dev/null"]
                    for command in commands]
    target = "/dev/null" if sink == "null" else out
    times = [[] for _ in commands]
    done = [None for _ in commands]
    for i in range(runs + 1):
        for which, command in enumerate(commands):
            if done[which]:
                continue
            with open(target, "wb") as o, open(str(out) + ".err", "wb") as e:
                elapsed, cut = timed_run(command, o, e, env, limit)
            if cut:
                done[which] = (limit, True)
                continue
            if i > 0:
                times[which].append(elapsed)
            elif elapsed > limit / 2:
                done[which] = (elapsed, False)
    return [done[which] or (statistics.median(times[which]), False) for which in range(len(commands))]


def trace_cost(builds, runs, scratch):
    print("== trace cost, median of %d runs" % runs)
    print("%-7s %-26s %12s %12s" % ("build", "what", "wall ms", "us/record"))
    for build in builds:
        work = scratch / ("trace-" + build.name)
        work.mkdir(parents=True, exist_ok=True)
        log = work / "zmxmonit.log"

        def fresh():
            log.unlink(missing_ok=True)

        raswriter = build.bin / "testtools" / ("zmx_raswriter" + build.suffix)
        floor = compile_floor(build, scratch)
        env = environment()
        commands = (("RAS (zmx_raswriter)", lambda n: build.command(raswriter, [build.path(log), 2147483647, n, 0])),
                    ("floor open/append/close", lambda n: build.command(floor, [build.path(log), n])))
        # The runs of the two alternate, so that a change in the machine's
        # load (it is shared) falls on both alike.
        samples = {what: {0: [], RECORDS: []} for what, _ in commands}
        for i in range(runs + 1):
            for what, command in commands:
                for n in (0, RECORDS):
                    elapsed = run_once(command(n), env, work / "out", before=fresh)
                    if i > 0:
                        samples[what][n].append(elapsed)
        per = {}
        for what, _ in commands:
            empty = statistics.median(samples[what][0])
            full = statistics.median(samples[what][RECORDS])
            per[what] = (full - empty) / RECORDS * 1e6
            print("%-7s %-26s %12.1f %12.2f   (%d records; %.1f ms with none)" %
                  (build.name, what, full * 1e3, per[what], RECORDS, empty * 1e3))
        ras, base = per.values()
        print("%-7s RAS / floor per record: %.2f" % (build.name, ras / base if base > 0 else float("nan")))

        exe = build.install(work / "inst")
        scenario = scratch / "generate-1000.scn"
        scenario.write_text("nodelist generate=1000\n")
        env = environment(build.path(scenario))
        command = build.command(exe, ["-ASCII", "-list", "-path"])
        switch = work / "inst" / "zmxmondm.dbg"
        tool_log = work / "inst" / "zmxmonit.log"

        def fresh_tool_log():
            tool_log.unlink(missing_ok=True)

        times = {False: [], True: []}
        for i in range(runs + 1):
            for traced in (False, True):
                if traced:
                    switch.write_bytes(b"")
                else:
                    switch.unlink(missing_ok=True)
                elapsed = run_once(command, env, work / "out", before=fresh_tool_log)
                if i > 0:
                    times[traced].append(elapsed)
        records = tool_log.read_bytes().count(b"\n") - 2  # the banner holds two more line feeds
        switch.unlink()
        off, on = statistics.median(times[False]), statistics.median(times[True])
        print("%-7s -list of 1000 nodes: tracing off %.1f ms, on %.1f ms (%d records), ratio %.2f, "
              "%.2f us per record" % (build.name, off * 1e3, on * 1e3, records, on / off, (on - off) / records * 1e6))


def startup_floors(build, scratch):
    """[(name, program)]: the floors of startfloor.cc, built as the tool is
    (under Wine: static runtime, stripped, the two DLLs beside the exe)."""
    source = str(HERE / "startfloor.cc")
    if not build.windows:
        c, cxx = scratch / "floor-c", scratch / "floor-cxx"
        subprocess.run(["gcc", "-O2", "-x", "c", source, "-o", str(c)], check=True)
        subprocess.run(["g++", "-O2", "-DFLOOR_CXX", source, "-o", str(cxx)], check=True)
        subprocess.run(["strip", str(c), str(cxx)], check=True)
        return [("C floor", c), ("C++ floor", cxx)]
    folder = scratch / "floor-dll"
    folder.mkdir(exist_ok=True)
    compiler = ["i686-w64-mingw32-g++-posix", "-static", "-O2"]
    subprocess.run(compiler + ["-shared", "-DFLOOR_LIBRARY", source, "-o", str(folder / "floorone.dll")], check=True)
    shutil.copy2(folder / "floorone.dll", folder / "floortwo.dll")
    exe = folder / "floor.exe"
    subprocess.run(compiler + ["-DFLOOR_DLL", source, "-o", str(exe), str(folder / "floorone.dll")], check=True)
    for f in folder.iterdir():
        subprocess.run(["i686-w64-mingw32-strip", str(f)], check=True)
    return [("DLL floor", exe)]


STARTUP_VALUE = ["-ASCII", "-data", "-path", "BRESKOTA", "Memory", "Available Bytes"]


def spawn_once(command, env, out):
    """Wall seconds of one run, started with posix_spawn and reaped with
    waitpid: a start of the C floor takes well under a millisecond, which
    subprocess.run's own work (its pipes, its fork from a large process)
    would add to every rung alike and so shrink each ratio."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, str(out), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, str(out) + ".err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawnp(command[0], command, env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed (%d): %s\n%s" % (os.waitstatus_to_exitcode(status), " ".join(command),
                                          Path(str(out) + ".err").read_text()))
    return elapsed


def direct(build, command, env):
    """command and env without tools/wine-run.sh in front: the shell that
    starts would add its own start to every rung. The environment is the
    one that script sets (the prefix exists: bench/run.sh made it)."""
    if not build.windows:
        return command, env
    env = dict(env, WINEARCH="win32", WINEDLLOVERRIDES=env.get("WINEDLLOVERRIDES", "mscoree,mshtml="))
    return ["wine"] + command[1:], env


def tool_rungs(build, scratch, label):
    """The tool's rungs of the ladder for one build folder: against the
    scenario zmxmonap, the same traced, and the live instant value."""
    exe = build.install(scratch / ("startup-%s-%s" % (label, build.name)))
    live = scratch / ("startup-live-%s-%s" % (label, build.name))
    live.mkdir(exist_ok=True)
    for name in ("zmxmondm" + build.suffix, "ZMXUCD32.dll" if build.windows else "libZMXUCD32.so"):
        shutil.copy2(exe.parent / name, live)
    lib = "zmxmonap.dll" if build.windows else "libzmxmonap.so"
    shutil.copy2(build.bin / lib, live)
    subprocess.run(["i686-w64-mingw32-strip" if build.windows else "strip", str(live / lib)], check=True)
    traced = scratch / ("startup-traced-%s-%s" % (label, build.name))
    shutil.copytree(exe.parent, traced)
    (traced / "zmxmondm.dbg").write_bytes(b"")
    scenario = scratch / "startup.scn"
    scenario.write_text("handle handle=0x2A\nmetadata rate=50\ndata number=12.5\n")
    scripted = environment(build.path(scenario))
    prefix = label + ": " if label != "this" else ""
    return [
        (prefix + "tool, scenario zmxmonap", build.command(exe, ["-ASCII", "-data", "-path", "m"]), scripted),
        (prefix + "tool, scenario, traced", build.command(traced / exe.name, ["-ASCII", "-data", "-path", "m"]),
         scripted),
        (prefix + "tool, live instant value", build.command(live / exe.name, STARTUP_VALUE), environment()),
    ], traced / "zmxmonit.log"


def startup(builds, runs, scratch, compare=None):
    """Rungs: the floors, the tool against the scenario zmxmonap (its own
    start with a library that does nothing), the same traced, and the
    issue's case: an instant value of the live zmxmonap. Each round runs
    every rung once, in an order turned by one each round; a rung's figure
    is the median over rounds of its time divided by a floor's in the same
    round, so that the machine's drift falls on both alike."""
    print("== startup: -data of an instant value, %d interleaved rounds; medians of per-round ratios" % runs)
    for build in builds:
        floors = startup_floors(build, scratch)
        rungs = [(name, build.command(program, []), environment()) for name, program in floors]
        tool, log = tool_rungs(build, scratch, "this")
        logs = [log]
        if compare:
            other = Build(build.name, compare)
            if not other.available():
                sys.exit("not built in %s: %s" % (compare, build.name))
            before, log = tool_rungs(other, scratch, "compared")
            tool = [rung for pair in zip(before, tool) for rung in pair]
            logs.append(log)
        rungs += tool
        rungs = [(name,) + direct(build, command, env) for name, command, env in rungs]
        out = scratch / "startup.out"
        for _, command, env in rungs:
            spawn_once(command, env, out)
        times = [[] for _ in rungs]
        for i in range(runs):
            order = list(range(len(rungs)))
            order = order[i % len(order):] + order[:i % len(order)]
            for which in order:
                for log in logs:
                    log.unlink(missing_ok=True)
                times[which].append(spawn_once(rungs[which][1], rungs[which][2], out))
        header = "%-7s %-36s %10s" % ("build", "rung", "median ms")
        for name, _ in floors:
            header += " %14s" % ("/ " + name)
        print(header)
        for which, (name, _, _) in enumerate(rungs):
            line = "%-7s %-36s %10.2f" % (build.name, name, statistics.median(times[which]) * 1e3)
            for f in range(len(floors)):
                line += " %14.2f" % statistics.median(t / b for t, b in zip(times[which], times[f]))
            print(line)
        sys.stdout.flush()


def pin(cpu):
    """Runs this benchmark, everything it starts and the prefix's wineserver
    on one processor. Wine's processes talk to their server in round trips;
    on a virtual machine whose processors are shared, a round trip that has
    to wake another processor costs an irregular wait, and whole runs of the
    same program took 30 to 200 ms. On one processor they take 30 to 40."""
    os.sched_setaffinity(0, {cpu})
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(prefix):
        return
    # The server works in a folder named after the prefix's device and inode.
    st = os.stat(prefix)
    folder = "server-%x-%x" % (st.st_dev, st.st_ino)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink("/proc/%s/cwd" % pid)) != folder:
                continue
            for task in os.listdir("/proc/%s/task" % pid):
                os.sched_setaffinity(int(task), {cpu})
        except OSError:
            continue


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--builds", default="native,win32")
    parser.add_argument("--build-root", default=str(ROOT / "build"),
                        help="folder holding the builds' folders (another checkout's build/ for a comparison)")
    parser.add_argument("--compare", help="startup: another checkout's build folder, whose tool runs "
                                           "beside this one's in the same rounds")
    parser.add_argument("--limit", type=int, default=120, help="console: seconds after which a run is cut")
    parser.add_argument("--cpu", default=str(min(os.sched_getaffinity(0))),
                        help="the one processor to run on (default: the first this process may use), or 'any'")
    parser.add_argument("parts", nargs="*", help="listing, trace, responsefiles, console, startup (default: all)")
    options = parser.parse_args()
    if options.cpu != "any":
        pin(int(options.cpu))
    every = ["listing", "trace", "responsefiles", "console", "startup"]
    options.parts = options.parts or every
    unknown = set(options.parts) - set(every)
    if unknown:
        parser.error("unknown part: %s" % ", ".join(sorted(unknown)))
    builds = [Build(name, options.build_root) for name in options.builds.split(",")]
    missing = [b.name for b in builds if not b.available()]
    if missing:
        sys.exit("not built: %s (build them with tools/build.sh)" % ", ".join(missing))
    with tempfile.TemporaryDirectory(prefix="zmxbench-") as folder:
        scratch = Path(folder)
        if "listing" in options.parts:
            listing(builds, options.runs, scratch)
        if "trace" in options.parts:
            trace_cost(builds, options.runs, scratch)
        if "responsefiles" in options.parts:
            response_files(builds, options.runs, scratch)
        if "console" in options.parts:
            console(builds, options.runs, scratch, options.limit)
        if "startup" in options.parts:
            startup(builds, options.runs, scratch, options.compare)


if __name__ == "__main__":
    main()
