#!/usr/bin/env bash
# The sanitizer build in build-asan: the engine, the layers up to the database one and their
# tests, compiled by clang with the address and undefined-behaviour sanitizers, and the engine's
# fuzz target; then those tests, a short fuzz run among them. Any sanitizer report fails its test.
# scripts/test.sh runs it after the main suite, in that script's environment (the test programs
# make their own throwaway HOME in any case).
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$CXX" ]; then
  echo "clang++ not installed: the sanitizer build is skipped"
  exit 0
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX" -DKORVALIS_SANITIZE=ON
cmake --build build-asan
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1
# LeakSanitizer cannot work under ptrace, and the crash tests run jetdb under strace to its end:
# leaks are left to the fuzz run, which asks for them itself.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j2 --timeout 600
