#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine in the project's own prefix
# (WINEPREFIX, default build/wineprefix), creating the prefix on first use.
# Wine's own messages stay out of stderr, unless the prefix cannot be made.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  fail() {
    echo "wine-run.sh: $* (prefix $WINEPREFIX)" >&2
    exit 1
  }
  mkdir -p "$WINEPREFIX" || fail "cannot make the prefix's folder"
  # To a file, not through a pipe: the prefix's services may hold it open.
  log=$(mktemp "${TMPDIR:-/tmp}/wineboot.XXXXXX") || fail "cannot make a temporary file"
  # The server writes the registry files as it ends: wait for that.
  problem=
  if ! wineboot -i >"$log" 2>&1 </dev/null; then
    problem="wineboot -i failed"
  elif ! "${WINESERVER:-wineserver}" -w >>"$log" 2>&1 </dev/null; then
    problem="waiting for the server after wineboot -i failed"
  elif [ ! -f "$WINEPREFIX/system.reg" ]; then
    problem="wineboot -i left no system.reg"
  fi
  if [ -n "$problem" ]; then
    cat "$log" >&2
    rm -f "$log"
    fail "$problem"
  fi
  rm -f "$log"
fi
exec wine "$@"
