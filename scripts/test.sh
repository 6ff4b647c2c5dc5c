#!/usr/bin/env bash
# Installs everything the tests need, builds, and runs every test: a throwaway HOME, Qt's
# offscreen platform, a private session bus with an unlocked keyring for the credential store,
# and the independent Access readers (mdbtools, mdb-reader) as oracles.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh mdbtools clang libclang-rt-14-dev python3-pyftpdlib gnome-keyring dbus dbus-x11 libsecret-tools \
  xvfb xauth imagemagick locales vsftpd openssl desktop-file-utils appstream lintian dpkg-dev man-db strace \
  clang-format clang-tidy
# The tree follows .clang-format: checked first, it fails in seconds.
./scripts/check_format.sh
# The Italian locale, for the tests of number and date handling under the users' own settings
# (added beside the others; the machine's default locale is left as it is).
if ! locale -a 2>/dev/null | grep -qi '^it_IT\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i it_IT -c -f UTF-8 it_IT.UTF-8 || echo "it_IT.UTF-8 could not be made: its tests will skip"
fi
# Node.js for the mdb-reader oracle: Debian's, unless the machine already has a Node.js with npm.
if ! command -v npm >/dev/null 2>&1; then ./scripts/deps.sh nodejs npm; fi
if [ -f tests/oracle/package.json ]; then (cd tests/oracle && npm install --no-audit --no-fund --silent); fi
# The independent readers were just installed: a test that finds one missing fails instead of skipping.
export KORVALIS_REQUIRE_ORACLES=1
# Tests on, whatever an earlier demo build left in the cache.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIS_WERROR=ON -DKORVALIS_BUILD_TESTS=ON
cmake --build build
export HOME="$(mktemp -d)"
export XDG_RUNTIME_DIR="$(mktemp -d)"; chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
status=0
log=build/Testing/test-run.log
mkdir -p build/Testing
dbus-run-session -- sh -c 'printf ci-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null; ctest --test-dir build --output-on-failure --no-tests=error -j2 --timeout 600' \
  2>&1 | tee "$log" || status=1
# The engine and the database layer again, built with sanitizers; the fuzz target runs there too.
./scripts/test_sanitized.sh || status=1
# The clang-tidy checks of .clang-tidy over the engine and the layers below the windows (its
# count of the compilers' own warnings, which it does not check, left out).
set +e
./scripts/tidy.sh build 2>&1 | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$'
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
set -e
# The tests' summary last, where it is seen, with why the skipped ones did not run.
echo
echo "==== Tests (build/) ===="
sed -n '/tests passed, /,$p' "$log"
reasons=$(awk '/: Skipped$/ { if ((getline line) > 0) print line }' build/Testing/Temporary/LastTest.log 2>/dev/null \
  | sed -E 's/^fixture .* not found in (.*)$/Access fixture not found in \1 (pass -DKORVALIS_FIXTURES_DIR=...)/' \
  | sort | uniq -c | sort -rn | head -n 15 || true)
if [ -n "$reasons" ]; then
  echo "Skipped, by reason (count, reason):"
  echo "$reasons"
fi
[ "$status" -eq 0 ] && echo "All checks passed." || echo "Some checks FAILED: see above."
exit "$status"
