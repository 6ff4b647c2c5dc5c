#!/usr/bin/env bash
# Fuzzes open + catalog + scan for a few seconds with the fuzz target the sanitizer build made
# (clang, libFuzzer, address and undefined-behaviour sanitizers), seeded with the fixtures.
# run_fuzz.sh FUZZER WORK_DIR FIXTURES_DIR SECONDS
# Exit 77 (skipped) when there is no fuzz target (a build without clang) or no fixtures.
set -euo pipefail
fuzzer=$1 work=$2 fixtures=$3 seconds=${4:-20}
[ -n "$fuzzer" ] && [ -x "$fuzzer" ] || { echo "no fuzz target: it is built only by the sanitizer build with clang: skipped"; exit 77; }
[ -d "$fixtures" ] || { echo "fixtures not found: skipped"; exit 77; }
mkdir -p "$work/corpus"
# Seeds: the smaller fixtures (the fuzzer's input limit keeps the big ones out).
for f in "$fixtures"/*.mdb; do
  [ "$(stat -c %s "$f")" -le 300000 ] && cp -n "$f" "$work/corpus/" || true
done
cd "$work"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$fuzzer" -max_total_time="$seconds" -max_len=300000 -timeout=10 -rss_limit_mb=2048 corpus
