#!/usr/bin/env bash
# Longer fuzzing runs than the test suite's: builds every libFuzzer target and runs each for
# MINUTES (default 10) over its seeds, keeping what it finds in build-fuzz/fuzz/NAME/found so
# later runs (and the bounded run of scripts/test.sh) start from there. Prints, per target,
# the executions and the peak resident memory libFuzzer reports.
#
#   scripts/fuzz.sh [MINUTES] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-10}
shift || true
BUILD=${BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVEL_PLATFORM_ONLY=ON -DRAVEL_FUZZ=ON -DRAVEL_FUZZ_SECONDS=$((MINUTES * 60)) >/dev/null
ninja -C "$BUILD" fuzz_all dbf_fuzz_replay >/dev/null
(cd "$BUILD" && ctest -N -L fuzz -E replay | sed -n 's/.*Test *#[0-9]*: \(.*\)_bounded$/\1/p') |
while read -r target; do
  name=${target%_fuzz}
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then continue; fi
  log="$BUILD/fuzz/$name.log"
  (cd "$BUILD" && ctest -R "^${target}_bounded\$" --timeout $((MINUTES * 60 + 600)) -V) >"$log" 2>&1 || true
  # ctest -V puts the test's number before every line of its output
  stats=$(grep -E '^([0-9]+: )?#[0-9]+' "$log" | tail -1 | sed -E 's/^[0-9]+: //' || true)
  printf '%-12s %s\n' "$name" "${stats:-(no statistics: see $log)}"
  grep -E 'ERROR|SUMMARY|crash-|leak-|timeout-|oom-' "$log" | head -5 || true
done
