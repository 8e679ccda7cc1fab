#!/usr/bin/env bash
# Benchmarks of the tool over build/native and build/win32 (built before,
# e.g. with tools/build.sh native win32): prints medians. Builds nothing of
# the project; bench/floor.cc is compiled on the fly into a temporary folder.
#   bench/run.sh [--runs N] [--builds native,win32] [--cpu N|any] [--compare BUILD-FOLDER]
#                [listing] [trace] [responsefiles] [console] [startup]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEARCH=win32 WINEDEBUG=-all
# Only the builds decide whether Wine is wanted; bench.py reads every
# argument itself. They are read as argparse reads them: "--builds X" or
# "--builds=X", the last one winning, an option's value never taken for an
# option, nothing after "--".
builds=native,win32
help=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --builds) builds=${args[i + 1]-}; i=$((i + 1)) ;;
    --builds=*) builds=${args[i]#--builds=} ;;
    --runs|--cpu|--limit|--build-root|--compare) i=$((i + 1)) ;;
    -h|--help) help=1 ;;
    --) break ;;
  esac
done
case ",$builds," in
  *,win32,*) wine=$((1 - help)) ;;
  *) wine=0 ;;
esac
if [ "$wine" = 1 ]; then
  # Create the prefix if need be, then keep one server up so that a start
  # costs tens of milliseconds rather than seconds. It is left running:
  # the test suite may share the prefix.
  "$root/tools/wine-server.sh"
fi
exec python3 "$here/bench.py" "$@"
