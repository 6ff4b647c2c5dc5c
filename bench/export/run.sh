#!/usr/bin/env bash
# Export benchmark: the export run against `cp` of the same files plus writing as many small
# files, in the same run; twice, with N/5 and N documents, to show peak memory stays flat.
#   bench/export/run.sh [BUILD_DIR] [N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
n=${2:-10000}
bin=$build/tests/export_bench
[ -x "$bin" ] || { echo "build export_bench first ($bin)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" "$work/small" $((n / 5)) 50
"$bin" "$work/full" "$n" 50
