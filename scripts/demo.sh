#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the built-in demo data and runs the main job
# on it: with a display the main window opens on the demo; without one the batch companion
# prepares the demo's documents for export and prints its summary.
#
# The demo keeps its own settings in build/demo/impostazioni (its configuration and its folder
# mappings, put there by `put_KORVALIS-cli demo`) and starts the programs with XDG_CONFIG_HOME
# naming that folder: the user's ~/.config/put_KORVALIS is never read or written.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
# The same compiler settings as scripts/test.sh, so either command after the other rebuilds only
# what changed; a build folder with the tests keeps them (only the programs are built here).
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIS_WERROR=ON
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIS_WERROR=ON -DKORVALIS_BUILD_TESTS=OFF
fi
cmake --build build --target put_KORVALIS put_KORVALIS-cli coreftp jetdb
DEMO="${DEMO_DIR:-$PWD/build/demo}"
rm -rf "$DEMO"
# Earlier demos wrote their configuration next to the program, where it would win over the
# demo's own: that one goes. A configuration of the user's there is kept, and said.
if [ -f build/put_KORVALIS.CFG ]; then
  if grep -q "$DEMO" build/put_KORVALIS.CFG; then
    rm -f build/put_KORVALIS.CFG
  else
    echo "Note: build/put_KORVALIS.CFG is yours and is used instead of the demo's configuration." >&2
  fi
fi
build/put_KORVALIS-cli demo "$DEMO"
export XDG_CONFIG_HOME="$DEMO/impostazioni"
if [ -n "${DISPLAY:-}" ]; then
  exec build/put_KORVALIS
fi
# No display: the same export run, unattended. The demo holds an archive without a protocol
# column and rows without a protocol on purpose, so the run reports them and exits with 3 (done, some documents left out).
build/put_KORVALIS-cli prepare || echo "(the refusals above are the demo's deliberate edge cases)"
echo "Exported files: $DEMO/Export"
