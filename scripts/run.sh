#!/usr/bin/env bash
# Installs what is needed, builds, and runs the engine core's checks and its
# benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ORV_SKIP_DEPS:-0}" = 1 ] || scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
ctest --test-dir build -j "$(nproc)"
for b in build/bench/bench_*; do echo "== ${b##*/}"; "$b"; done
