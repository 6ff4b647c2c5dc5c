#!/usr/bin/env bash
# Insert benchmark: ROWS document rows (primary key, text index, date index) into a new table of a
# new database, one flushed operation per row, for ROWS/10 and ROWS rows.
#   bench/jet_write/run.sh [BUILD_DIR] [ROWS] [FOLDER]
# FOLDER (default: a temporary folder) holds the files; on a memory-backed folder (/dev/shm) the
# figures show the engine's own cost, on a disk they include one sync per row.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-100000}
folder=${3:-}
work=$(mktemp -d ${folder:+-p "$folder"})
trap 'rm -rf "$work"' EXIT
[ -f "$build/jet/libjet.a" ] || { echo "build the jet library first ($build/jet/libjet.a)"; exit 1; }
g++ -std=c++20 -O2 -I"$root/jet/include" "$here/insert_docs.cpp" "$build/jet/libjet.a" -o "$work/insert_docs"
for n in $((rows / 10)) "$rows"; do
  "$work/insert_docs" "$work/docs$n.mdb" "$n"
  echo "  file: $(( $(stat -c %s "$work/docs$n.mdb") / 1024 )) KB"
  if [ -x "$build/jetdb" ]; then echo "  check: $("$build/jetdb" check "$work/docs$n.mdb" 2>&1 | head -3)"; fi
done
