#!/usr/bin/env bash
# test_script_test.sh SOURCE_DIR: runs scripts/test.sh on a tiny project with real cmake and
# ctest (package installs and the keyring stubbed) and checks that it turns the tests on whatever
# an earlier demo build left in the cache, and that a run where no test ran fails.
set -uo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v ninja >/dev/null || { echo "SKIP: ninja is not installed"; exit 77; }

stubs="$work/stubs"
mkdir -p "$stubs"
printf '#!/bin/sh\nwhile [ "$1" != "--" ]; do shift; done; shift; exec "$@"\n' >"$stubs/dbus-run-session"
printf '#!/bin/sh\ncat >/dev/null\n' >"$stubs/gnome-keyring-daemon"
printf '#!/bin/sh\necho it_IT.utf8\n' >"$stubs/locale"
printf '#!/bin/sh\nexit 0\n' >"$stubs/npm"
chmod +x "$stubs"/*

make_project() { # make_project DIR WITH_TEST
  mkdir -p "$1/scripts"
  cp "$src/scripts/test.sh" "$1/scripts/"
  printf '#!/bin/sh\nexit 0\n' >"$1/scripts/deps.sh"
  printf '#!/bin/sh\nexit 0\n' >"$1/scripts/test_sanitized.sh"
  printf '#!/bin/sh\nexit 0\n' >"$1/scripts/check_format.sh"
  printf '#!/bin/sh\nexit 0\n' >"$1/scripts/tidy.sh"
  chmod +x "$1/scripts/deps.sh" "$1/scripts/test_sanitized.sh" "$1/scripts/check_format.sh" "$1/scripts/tidy.sh"
  {
    echo 'cmake_minimum_required(VERSION 3.20)'
    echo 'project(probe NONE)'
    echo 'option(KORVALIS_BUILD_TESTS "tests" ON)'
    echo 'option(KORVALIS_WERROR "werror" OFF)'
    echo 'enable_testing()'
    [ "$2" = yes ] && echo 'if(KORVALIS_BUILD_TESTS)
  add_test(NAME probe_ran COMMAND ${CMAKE_COMMAND} -E echo probe)
endif()'
  } >"$1/CMakeLists.txt"
}

# The demo configured build/ with the tests off; the test command must still run them.
make_project "$work/a" yes
cmake -S "$work/a" -B "$work/a/build" -G Ninja -DKORVALIS_BUILD_TESTS=OFF >/dev/null || fail "configure"
out="$(cd "$work/a" && PATH="$stubs:$PATH" ./scripts/test.sh 2>&1)"; rc=$?
[ $rc -eq 0 ] || fail "scripts/test.sh after a demo build exited $rc: $out"
grep -q "probe_ran" <<<"$out" || fail "scripts/test.sh after a demo build ran no test: $out"
# It ends with the tests' summary, where a person looks.
tail -n 4 <<<"$out" | grep -q "tests passed, " || fail "the summary is not at the end: $out"
[ "$(tail -n 1 <<<"$out")" = "All checks passed." ] || fail "no closing verdict: $out"

# No test at all: the command fails instead of reporting success.
make_project "$work/b" no
out="$(cd "$work/b" && PATH="$stubs:$PATH" ./scripts/test.sh 2>&1)"; rc=$?
[ $rc -ne 0 ] || fail "scripts/test.sh succeeded with no test run: $out"

[ "$failures" -eq 0 ] || exit 1
echo "test command ok"
