#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs the tool's main job
# against the bundled live monitors: a root listing and one -data request,
# natively and (the Windows build) under 32-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh native win32

run_both() {
  echo "\$ zmxmondm $*"
  echo "--- Linux:"
  rc=0; build/native/bin/zmxmondm "$@" || rc=$?; echo " [exit $rc]"
  echo "--- Windows (Wine):"
  rc=0; tools/wine-run.sh build/win32/bin/zmxmondm.exe "$@" </dev/null || rc=$?; echo " [exit $rc]"
}
run_both -ASCII -list -path
run_both -ASCII -data -path "TALVIK" "2872344980"
