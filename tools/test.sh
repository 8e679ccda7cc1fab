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
bash tools/build.sh native win32 native-asan

# Tests choose their locales themselves; everything else runs in one known locale.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE LC_NUMERIC
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
# One wineserver for the whole run: each Wine start then costs milliseconds,
# and none meets a server on its way out.
tools/wine-server.sh
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

status=0
echo "== packages"
for preset in native win32; do
  cmake --build --preset "$preset" --target package || status=1
done

for preset in native win32 native-asan; do
  echo "== unit tests: $preset"
  ctest --test-dir "build/$preset" --output-on-failure -j4 || status=1
done

echo "== end-to-end"
/usr/bin/python3 -m pytest -q tests/e2e "$@" || status=1

echo "== fuzz (short pass)"
fuzz/run.sh 10 || status=1
exit $status
