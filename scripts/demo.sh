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
rm -rf "$DEMO"
# The demo catalogue keeps its folders as the product writes them on Windows
# (K:\KORVALIS_DEMO\Documenti\..., \\KVSERVER\KORVALIS_DEMO\...): the demo command maps both
# prefixes to $DEMO/Documenti in section [Percorsi] of ~/.config/put_KORVALIS/put_KORVALIS.ini.
build/put_KORVALIS-cli demo "$DEMO"
# The program reads its configuration next to itself: point it at the demo (eight CR LF lines,
# the FTP password stays out of the file). Keep a configuration the user already has.
if [ ! -f build/put_KORVALIS.CFG ] || grep -q "$DEMO" build/put_KORVALIS.CFG; then
  printf '%s\r\n' "Azienda Demo" "Siracusa" "$DEMO/KORVALIS/Kvsystem.mdb" "$DEMO/Export/" \
    "127.0.0.1" "/" "demo" "" > build/put_KORVALIS.CFG
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/put_KORVALIS
fi
# No display: the same export run, unattended. The demo holds an archive without a protocol
# column and rows without a protocol on purpose, so the run reports them and exits with 3 (done, some documents left out).
build/put_KORVALIS-cli prepare || echo "(the refusals above are the demo's deliberate edge cases)"
echo "Exported files: $DEMO/Export"
