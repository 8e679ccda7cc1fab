#!/usr/bin/env bash
# Keeps one wineserver up for the prefix (WINEPREFIX, default
# build/wineprefix) until `wineserver -k`, creating the prefix on first use.
# With it each Wine start costs tens of milliseconds instead of a new
# server's start, and no start can meet a server on its way out (the client
# then dies with "wine client error: ... Connection reset by peer", exit 1).
# It fails, with a message, when no server for the prefix is up at its end.
#
# `wineserver -p` only starts a server: beside one already up it exits with
# 2 and leaves that one as it is. The server Wine starts for a program goes
# a few seconds after its last client, so such a one is let go first; one
# that someone else started persistent outlives the wait and is used as it is.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
server=${WINESERVER:-wineserver}
fail() {
  echo "wine-server.sh: $* (prefix $WINEPREFIX)" >&2
  exit 1
}
# Wine's own output goes to a file, never through a pipe (see below); it is
# shown when a step fails.
log=$(mktemp "${TMPDIR:-/tmp}/wine-server.XXXXXX") || fail "cannot make a temporary file"
trap 'rm -f "$log"' EXIT
run() {
  "$@" >>"$log" 2>&1 </dev/null
}
# The first program of a server's life starts Wine's services (services.exe,
# explorer.exe, winedevice.exe, plugplay.exe), and they keep its standard
# error open as long as the server lives: a test runner reading that
# program's output through a pipe (ctest does) would wait for its end for
# ever. So that first program is this one, with no pipe of anybody's.
first_program() {
  run "$here/tools/wine-run.sh" cmd /c exit 0 || { cat "$log" >&2; fail "a first program did not run"; }
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  first_program
fi
run "$server" -p
case $? in
  0) ;;
  2)
    # Up already: let a server of a program's run go; one started persistent
    # stays (the wait then times out, and that server is used).
    run timeout 10 "$server" -w
    run "$server" -p
    ;;
  *) cat "$log" >&2; fail "$server -p could not start a server" ;;
esac
first_program
# `wineserver -p` answers 2 only while a server holds the prefix.
run "$server" -p
case $? in
  2) ;;
  0)
    # This check just started one, which has run no first program yet.
    run "$server" -k
    fail "the server went away after its start"
    ;;
  *) cat "$log" >&2; fail "no server is up" ;;
esac
