#!/usr/bin/env bash
# Builds the libFuzzer harnesses in build/fuzz and runs each executable
# bin/fuzz_* there for a bounded time (default 10 s each), starting from its
# seed corpus fuzz/<area>/corpus/<harness>/ when there is one. New inputs go
# to build/fuzz/corpus/<harness>/, never into the source tree; crashes to
# build/fuzz/artifacts/<harness>/.
#   fuzz/run.sh [seconds]
set -u
seconds=${1:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/fuzz
mkdir -p "$build"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S "$here" -B "$build" -DZMX_FUZZ=ON -DZMX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# Keep going past a harness that does not build: the others still run.
status=0
if ! cmake --build "$build" --target fuzzers -j"$(nproc)" -- -k; then
  echo "!! some harnesses did not build"
  status=1
fi

# The locale of the run is fixed so that the harnesses see the same local
# code page every time; a harness may choose others itself.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
for exe in "$build"/bin/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  work=$build/corpus/$name
  artifacts=$build/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  seeds=()
  for dir in "$here"/fuzz/*/corpus/"$name"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  log=$build/$name.log
  echo "== $name (${seconds} s)"
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$work" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  # The last status line (executions, coverage) and the final figures.
  grep -E '^#[0-9]+' "$log" | tail -1
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log"
  if [ $rc -ne 0 ]; then
    echo "!! $name failed (exit $rc); see $log"
    status=1
  fi
done
exit $status
