#!/usr/bin/python3
"""Whole-process time of -data against the live monitors, side by side in one
run, medians of N runs:

  instant  -data of an instantaneous value (free physical memory, CIM)
  floor    a trivial program built the same way (static C++ runtime)
  wmic     (Wine only) Wine's wmic answering the same question
  cpu      -data of the processor utilization: one data-rate wait (1 s)

  bench/live.py [runs]      uses build/native and build/win32
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WINE = [str(ROOT / "tools" / "wine-run.sh")]
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 11
FREE = ["-ASCII", "-data", "-path", "DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "FreePhysicalMemory"]
CPU = ["-ASCII", "-data", "-path", "TALVIK", "2872344980"]


def median_ms(command, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       check=False)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def floor_program(folder, windows):
    source = folder / "floor.cc"
    source.write_text('#include <cstdio>\nint main() { std::fputs("1.00", stdout); return 0; }\n')
    exe = folder / ("floor.exe" if windows else "floor")
    compiler = ["i686-w64-mingw32-g++-posix", "-static"] if windows else ["g++"]
    subprocess.run(compiler + ["-O2", str(source), "-o", str(exe)], check=True)
    return exe


def main():
    os.environ.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    os.environ.setdefault("LANG", "C.UTF-8")
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        rows = []
        for build, windows in (("native", False), ("win32", True)):
            bin_dir = ROOT / "build" / build / "bin"
            tool = bin_dir / ("zmxmondm.exe" if windows else "zmxmondm")
            if not tool.exists():
                continue
            prefix = WINE if windows else []
            floor = floor_program(tmp, windows)
            subprocess.run(prefix + [str(tool)] + FREE, stdout=subprocess.DEVNULL, check=False)  # warm up
            instant = median_ms(prefix + [str(tool)] + FREE)
            base = median_ms(prefix + [str(floor)])
            row = {"build": build, "instant": instant, "floor": base}
            if windows and shutil.which("wine"):
                row["wmic"] = median_ms(prefix + ["wmic", "os", "get", "FreePhysicalMemory"])
            row["cpu"] = median_ms(prefix + [str(tool)] + CPU, runs=max(3, RUNS // 3))
            rows.append(row)
        print("medians of %d runs (cpu: %d), milliseconds" % (RUNS, max(3, RUNS // 3)))
        for row in rows:
            line = "%-7s instant %7.1f  floor %7.1f  ratio %.2f" % (row["build"], row["instant"], row["floor"],
                                                                    row["instant"] / row["floor"])
            if "wmic" in row:
                line += "  wmic %7.1f  (tool/wmic %.2f)" % (row["wmic"], row["instant"] / row["wmic"])
            line += "  cpu %7.1f" % row["cpu"]
            print(line)


if __name__ == "__main__":
    main()
