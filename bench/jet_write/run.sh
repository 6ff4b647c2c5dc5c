#!/usr/bin/env bash
# Insert benchmark: ROWS document rows (primary key, text index, date index) into a new table of a
# new database, one flushed operation per row, for ROWS/10 and ROWS rows, each size RUNS times
# (best run kept: on a shared machine the slow runs measure the neighbours), then the per-row
# ratio between the two sizes.
#   bench/jet_write/run.sh [BUILD_DIR] [ROWS] [FOLDER] [RUNS]
# FOLDER (default: a temporary folder) holds the files; on a memory-backed folder (/dev/shm) the
# figures show the engine's own cost, on a disk they include one sync per row.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-100000}
folder=${3:-}
runs=${4:-3}
work=$(mktemp -d ${folder:+-p "$folder"})
trap 'rm -rf "$work"' EXIT
[ -f "$build/jet/libjet.a" ] || { echo "build the jet library first ($build/jet/libjet.a)"; exit 1; }
g++ -std=c++20 -O2 -I"$root/jet/include" "$here/insert_docs.cpp" "$build/jet/libjet.a" -lz -o "$work/insert_docs"
declare -A best
for n in $((rows / 10)) "$rows"; do
  for ((r = 1; r <= runs; r++)); do
    rm -f "$work/docs$n.mdb"
    line=$("$work/insert_docs" "$work/docs$n.mdb" "$n")
    echo "$line"
    cpu=$(sed -n 's/.*processor time \([0-9.]*\) s.*/\1/p' <<<"$line")
    if [ -z "${best[$n]:-}" ] || awk -v a="$cpu" -v b="${best[$n]}" 'BEGIN { exit !(a < b) }'; then best[$n]=$cpu; fi
  done
  echo "  file: $(( $(stat -c %s "$work/docs$n.mdb") / 1024 )) KB"
  if [ -x "$build/jetdb" ]; then echo "  check: $("$build/jetdb" check "$work/docs$n.mdb" 2>&1 | head -3)"; fi
done
small=$((rows / 10))
awk -v s="$small" -v l="$rows" -v ts="${best[$small]}" -v tl="${best[$rows]}" 'BEGIN {
  ps = ts / s * 1e6; pl = tl / l * 1e6
  printf "best of runs: %d rows %.1f us/row, %d rows %.1f us/row, ratio %.2f\n", s, ps, l, pl, pl / ps }'
