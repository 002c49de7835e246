#!/usr/bin/env bash
# Runs the SQL engine benchmark: ratios against native SQLite and python3-dbf, one run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" dbf_bench dbfsql
"$BUILD/bench/dbf_bench" "${1:-100000}" "$PWD/$BUILD/tools/dbfsql" "$PWD/bench/python_peer.py"
