#!/usr/bin/env bash
# Installs what is needed, builds everything, runs every test, then builds
# and runs the tests again under AddressSanitizer and UBSan, with clang
# (every warning an error) and under ThreadSanitizer, and runs the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ORV_SKIP_DEPS:-0}" = 1 ] || scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

# The built-in UI font regenerates to the committed bytes.
if [ -f /usr/share/unifont/unifont.hex ]; then
  build/tools/orv_uifont build/uifont.qgf.gz >/dev/null
  cmp build/uifont.qgf.gz player/data/uifont.qgf.gz
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang -j "$jobs" --output-on-failure

# Any report fails its test. A test that asks for an absurd allocation on
# purpose expects the allocator's failure, not the sanitizer's.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_TSAN=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1 \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure

# The fuzzers, seeded by the project's builders, for a short bounded time
# each, several at once.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target fuzz
scripts/fuzz.sh build-fuzz "${ORV_FUZZ_SECONDS:-20}"
