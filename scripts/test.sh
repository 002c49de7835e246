#!/usr/bin/env bash
# Builds everything from scratch and runs the whole test suite, as CI does:
#   1. the full build with warnings as errors, and all tests;
#   2. the platform layer again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the table-file fuzz target built with libFuzzer and run for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
BUILD=${BUILD:-build-ci}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVEL_WERROR=ON \
  -DRAVEL_PLATFORM_ONLY=OFF -DRAVEL_SANITIZE=OFF
ninja -C "$BUILD" -j"$JOBS"
(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS" --timeout 300)

cmake -S . -B "$BUILD-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVEL_WERROR=ON \
  -DRAVEL_PLATFORM_ONLY=ON -DRAVEL_SANITIZE=ON
ninja -C "$BUILD-asan" -j"$JOBS"
(cd "$BUILD-asan" && ctest --output-on-failure -j"$JOBS" --timeout 300 -L platform)

CC=clang CXX=clang++ cmake -S . -B "$BUILD-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVEL_PLATFORM_ONLY=ON -DRAVEL_FUZZ=ON
ninja -C "$BUILD-fuzz" -j"$JOBS" dbf_fuzz dbf_fuzz_replay
(cd "$BUILD-fuzz" && ctest --output-on-failure --timeout 300 -R "dbf_fuzz_(seeds|bounded)")
