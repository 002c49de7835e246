#!/usr/bin/env bash
# Builds everything from scratch and runs the whole test suite, as CI does:
#   1. the full build with warnings as errors, and all tests;
#   2. the platform, common and center tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, building only what they need;
#   3. every fuzz target built with libFuzzer and run for a bounded time (scripts/fuzz.sh runs
#      them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
BUILD=${BUILD:-build-ci}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVEL_WERROR=ON \
  -DRAVEL_PLATFORM_ONLY=OFF -DRAVEL_SANITIZE=OFF
ninja -C "$BUILD" -j"$JOBS"
(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS" --timeout 300)

cmake -S . -B "$BUILD-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVEL_WERROR=ON \
  -DRAVEL_PLATFORM_ONLY=OFF -DRAVEL_SANITIZE=ON
# the test directories of the platform layer (platform, zip, workbook), common and the
# center, and the hostile documents (labelled platform too)
SANITIZED=(doc_hostile_tests)
for dir in platform zip workbook common center; do
  [ -f "tests/$dir/CMakeLists.txt" ] && SANITIZED+=("tests/$dir/all")
done
ninja -C "$BUILD-asan" -j"$JOBS" "${SANITIZED[@]}"
(cd "$BUILD-asan" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS" \
  --timeout 300 -L 'platform|common|center')

CC=clang CXX=clang++ cmake -S . -B "$BUILD-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVEL_PLATFORM_ONLY=ON -DRAVEL_FUZZ=ON
ninja -C "$BUILD-fuzz" -j"$JOBS" fuzz_all dbf_fuzz_replay
(cd "$BUILD-fuzz" && ctest --output-on-failure -j"$JOBS" --timeout 300 -L fuzz -E replay)
