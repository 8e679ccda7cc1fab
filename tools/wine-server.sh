#!/usr/bin/env bash
# Keeps one wineserver up for the prefix (WINEPREFIX, default
# build/wineprefix) until `wineserver -k`, creating the prefix on first use.
# With it each Wine start costs tens of milliseconds instead of a new
# server's start, and no start can meet a server on its way out (the client
# then dies with "wine client error: ... Connection reset by peer", exit 1).
#
# `wineserver -p` only starts a server: beside one already up it exits with
# 2 and leaves that one as it is. The server Wine starts for a program goes
# a few seconds after its last client, so such a one is let go first; one
# that someone else started persistent outlives the wait and is used as it is.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$here/tools/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
fi
wineserver -p >/dev/null 2>&1 </dev/null
if [ $? = 2 ]; then
  timeout 10 wineserver -w >/dev/null 2>&1 </dev/null || true
  wineserver -p >/dev/null 2>&1 </dev/null || true
fi
# The first program of a server's life starts Wine's services (services.exe,
# explorer.exe, winedevice.exe, plugplay.exe), and they keep its standard
# error open as long as the server lives: a test runner reading that
# program's output through a pipe (ctest does) would wait for its end for
# ever. So that first program is this one, with no pipe of anybody's.
"$here/tools/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
exit 0
