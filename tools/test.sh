#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the unit
# tests of both builds (win32 under 32-bit Wine), the same under the
# sanitizers, the end-to-end suites against the real binaries, and a short
# pass of every fuzz harness. It also makes the release packages: the zip and
# the Windows Installer package, and the tarball.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/setup.sh

# The C and C++ sources in the style of .clang-format, checked with the
# clang-format that setup installs (another version may lay out a line
# otherwise); clang-format -i FILE puts a file right. A tree that is not a
# git checkout has no list of its files: the check is skipped there.
echo "== style"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.c' '*.cc' '*.h' | xargs -0 -r clang-format --dry-run -Werror
fi

bash tools/build.sh native win32 native-asan

# Tests choose their locales themselves; everything else runs in one known locale.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE LC_NUMERIC
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
# The end-to-end cases marked slow (each sleeps about a minute) run in a
# prefix of their own, beside the rest of the suite (below).
slowprefix=$root/build/wineprefix-slow
# The engine cases keep a Wine prefix of their own (tests/e2e/engines.py),
# whose server they start and stop themselves.
engineprefix=$root/build/wineprefix-engines
# One wineserver for the whole run: each Wine start then costs milliseconds,
# and none meets a server on its way out.
tools/wine-server.sh
trap 'wineserver -k >/dev/null 2>&1 || true; WINEPREFIX=$slowprefix wineserver -k >/dev/null 2>&1 || true
      WINEPREFIX=$engineprefix wineserver -k >/dev/null 2>&1 || true' EXIT

status=0
echo "== packages"
for preset in native win32; do
  cmake --build --preset "$preset" --target package || status=1
done

for preset in native win32 native-asan; do
  echo "== unit tests: $preset"
  ctest --test-dir "build/$preset" --output-on-failure -j4 || status=1
done

# The fuzz pass runs beside the end-to-end suite: each harness has a fixed
# time on the clock, and the suite spends most of its time waiting on Wine,
# so the two share the processors instead of taking turns. Its output is
# shown once the suite is done.
mkdir -p build/fuzz
fuzz/run.sh 10 >build/fuzz/pass.log 2>&1 &
fuzz=$!

# The slow cases spend their minute sleeping, so they run beside the rest:
# one pytest per build, the Win32 one in a prefix of its own, so that no
# case of the rest (registry values, installs) reaches them while they run.
# Arguments given to this script choose the cases: the suite then runs as
# one pytest, as given.
slow() {
  if [ "$1" = win32 ]; then
    export WINEPREFIX=$slowprefix
    tools/wine-server.sh || return 1
  fi
  /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$root/build/e2e-slow-$1.tmp" \
    -m slow --builds "$1" tests/e2e
}
slowbuilds=()
slowpids=()
if [ $# -eq 0 ]; then
  for build in native native-asan win32; do
    slow "$build" >"build/e2e-slow-$build.log" 2>&1 &
    slowpids+=($!)
    slowbuilds+=("$build")
  done
fi

# The engine cases (Zabbix, Icinga 2, Prometheus, each started by the test)
# wait on the engines' own pace most of their time, so they run beside the
# rest too.
if [ $# -eq 0 ]; then
  /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$root/build/e2e-engines.tmp" \
    -m engines tests/e2e >build/e2e-engines.log 2>&1 &
  enginespid=$!
fi

echo "== end-to-end"
if [ $# -eq 0 ]; then
  /usr/bin/python3 -m pytest -q -m "not slow and not engines" tests/e2e || status=1
else
  /usr/bin/python3 -m pytest -q tests/e2e "$@" || status=1
fi
for i in "${!slowpids[@]}"; do
  echo "== end-to-end, slow cases: ${slowbuilds[$i]}"
  wait "${slowpids[$i]}" || status=1
  cat "build/e2e-slow-${slowbuilds[$i]}.log"
done
if [ -n "${enginespid:-}" ]; then
  echo "== end-to-end, engine cases"
  wait "$enginespid" || status=1
  cat build/e2e-engines.log
fi

echo "== fuzz (short pass, run beside the end-to-end suite)"
wait $fuzz || status=1
cat build/fuzz/pass.log
exit $status
