#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the built-in demo data and runs the main job
# on it: with a display the main window opens on the demo; without one the batch companion
# prepares the demo's documents for export and prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIS_BUILD_TESTS=OFF
cmake --build build
DEMO="${DEMO_DIR:-$PWD/build/demo}"
if [ -x build/put_KORVALIS-cli ] && build/put_KORVALIS-cli --help 2>/dev/null | grep -q '^ *demo'; then
  build/put_KORVALIS-cli demo "$DEMO"
  if [ -z "${DISPLAY:-}" ] && build/put_KORVALIS-cli --help 2>/dev/null | grep -q '^ *prepare'; then
    exec build/put_KORVALIS-cli prepare
  fi
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/put_KORVALIS
fi
echo "No display: start build/put_KORVALIS under a desktop session (or xvfb-run) to see the main window."
