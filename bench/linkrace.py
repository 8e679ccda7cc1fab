#!/usr/bin/env python3
"""The swap race on the trace log: while the tool runs, another process swaps
zmxmonit.log between a regular file and a symbolic link to a victim file
outside the log folder, as fast as it can. Counts the traced runs whose
records reached the victim, and the Clear runs that emptied it.

    bench/linkrace.py [--builds native,win32] [--traced N] [--clears N]

Uses build/<build>/bin (built before); the Win32 build runs under Wine in
build/wineprefix. Figures, not a test: a race is won by chance.
"""
import argparse
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
PRECIOUS = b"precious\n" * 200


def swapper(folder, victim, stop):
    log = os.path.join(folder, "zmxmonit.log")
    link = os.path.join(folder, "swap.lnk")
    plain = os.path.join(folder, "swap.reg")
    while not stop.is_set():
        try:
            os.symlink(victim, link)
            os.replace(link, log)
            with open(plain, "wb"):
                pass
            os.replace(plain, log)
        except OSError:
            pass


def to_windows(path):
    return "Z:" + str(path).replace("/", "\\")


def race(build, traced, clears):
    bin_dir = ROOT / "build" / build / "bin"
    windows = build == "win32"
    work = Path(tempfile.mkdtemp(prefix="linkrace-"))
    inst = work / "inst"
    inst.mkdir()
    elsewhere = work / "elsewhere"
    elsewhere.mkdir()
    victim = elsewhere / "victim.txt"
    exe = inst / ("zmxmondm.exe" if windows else "zmxmondm")
    shutil.copy2(bin_dir / exe.name, exe)
    for name in (["ZMXUCD32.dll"] if windows else ["libZMXUCD32.so"]):
        shutil.copy2(bin_dir / name, inst / name)
    lib = "zmxmonap.dll" if windows else "libzmxmonap.so"
    shutil.copy2(bin_dir / "testlib" / lib, inst / lib)
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    command = ([str(WINE_RUN), str(exe)] if windows else [str(exe)]) + ["-bogus"]

    def runs(count, setup):
        hit = 0
        for _ in range(count):
            victim.write_bytes(PRECIOUS)
            setup()
            stop = multiprocessing.Event()
            proc = multiprocessing.Process(target=swapper, args=(str(inst), str(victim), stop))
            proc.start()
            with open(work / "out", "wb") as out:
                subprocess.run(command, stdout=out, stderr=out, stdin=subprocess.DEVNULL, cwd=str(work),
                               env=env, timeout=120)
            stop.set()
            proc.join()
            if victim.read_bytes() != PRECIOUS:
                hit += 1
        return hit

    def traced_setup():
        (inst / "zmxmondm.dbg").write_bytes(b"")
        (inst / "zmxmonit.dbg").unlink(missing_ok=True)

    def clear_setup():
        (inst / "zmxmondm.dbg").unlink(missing_ok=True)
        (inst / "zmxmonit.dbg").write_bytes(b"Clear=true\n")

    if windows:
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=str(work))
    reached = runs(traced, traced_setup)
    emptied = runs(clears, clear_setup)
    print("%s: records reached the victim in %d of %d traced runs; Clear changed it in %d of %d runs"
          % (build, reached, traced, emptied, clears))
    shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--builds", default="native,win32")
    parser.add_argument("--traced", type=int, default=20)
    parser.add_argument("--clears", type=int, default=200)
    options = parser.parse_args()
    for build in options.builds.split(","):
        race(build, options.traced, options.clears)
    return 0


if __name__ == "__main__":
    sys.exit(main())
