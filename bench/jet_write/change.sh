#!/usr/bin/env bash
# Delete and update benchmark beside SQLite (rollback journal, synchronous=FULL): a document table
# of ROWS rows with 5 indexes, CHANGED rows deleted in one operation, CHANGED others updated (their
# titles grow, so rows move) in another.
#   bench/jet_write/change.sh [BUILD_DIR] [ROWS] [CHANGED] [FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-100000}
changed=${3:-10000}
folder=${4:-}
work=$(mktemp -d ${folder:+-p "$folder"})
trap 'rm -rf "$work"' EXIT
[ -f "$build/jet/libjet.a" ] || { echo "build the jet library first ($build/jet/libjet.a)"; exit 1; }
g++ -std=c++20 -O2 -I"$root/jet/include" "$here/change_docs.cpp" "$build/jet/libjet.a" -lsqlite3 -lz -o "$work/change_docs"
"$work/change_docs" "$work" "$rows" "$changed"
if [ -x "$build/jetdb" ]; then echo "check: $("$build/jetdb" check "$work/docs.mdb" 2>/dev/null | head -3)"; fi
