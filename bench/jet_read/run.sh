#!/usr/bin/env bash
# Read benchmark: `jetdb rows` against `mdb-json` on the same files in the same run.
#   bench/jet_read/run.sh [BUILD_DIR] [ROWS]
# Tables: the largest fixture table, and a generated document table of ROWS rows (100 000 by
# default; added to a copy of a blank fixture through the engine's write side). Prints wall time,
# processor time (user + system: the steadier figure on a shared machine) and peak memory of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-100000}
fixtures=$root/../shared/fixtures
jetdb=$build/jetdb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v mdb-json >/dev/null || { echo "mdb-json (mdbtools) is needed"; exit 1; }
[ -x "$jetdb" ] || { echo "build jetdb first ($jetdb)"; exit 1; }

measure() {  # label, command...
  local label=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$@" >"$work/out" 2>/dev/null
  read -r secs user sys kb <"$work/t"
  printf '  %-10s %7.2f s wall  %7.2f s cpu  %8d KB peak  %8d lines\n' "$label" "$secs" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$kb" "$(wc -l <"$work/out")"
}

bench() {  # file table
  echo "$(basename "$1") / $2:"
  measure jetdb "$jetdb" rows "$1" "$2"
  measure mdb-json mdb-json -T '%Y-%m-%dT%H:%M:%S' "$1" "$2"
}

# Largest fixture table by rows.
best=""; bestn=-1
for f in "$fixtures"/*.mdb; do
  for t in $("$jetdb" --password password tables "$f" 2>/dev/null); do
    n=$("$jetdb" --password password rows "$f" "$t" | wc -l)
    if [ "$n" -gt "$bestn" ]; then bestn=$n; best="$f|$t"; fi
  done
done
bench "${best%%|*}" "${best##*|}"

# Generated document table.
g++ -std=c++20 -O2 -I"$root/jet/include" "$here/make_doc_table.cpp" "$build/jet/libjet.a" -lz -o "$work/make_doc_table"
for n in $((rows / 10)) "$rows"; do
  cp "$fixtures/emptyAccess2000.mdb" "$work/docs$n.mdb"; chmod u+w "$work/docs$n.mdb"
  /usr/bin/time -f "%e" -o "$work/gen" "$work/make_doc_table" "$work/docs$n.mdb" "$n"
  echo "(generated $n rows in $(cat "$work/gen") s, $(( $(stat -c %s "$work/docs$n.mdb") / 1024 )) KB)"
  bench "$work/docs$n.mdb" DOCUMENTI
done
