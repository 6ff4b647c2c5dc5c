#!/usr/bin/env bash
# Builds the engine with clang's libFuzzer and sanitizers and fuzzes open + catalog + scan for a
# few seconds, seeded with the fixtures.  run_fuzz.sh SOURCE_DIR WORK_DIR FIXTURES_DIR SECONDS
# Exit 77 (skipped) when clang or the fixtures are missing.
set -euo pipefail
src=$1 work=$2 fixtures=$3 seconds=${4:-20}
CXX=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$CXX" ] || { echo "clang++ not installed: skipped"; exit 77; }
[ -d "$fixtures" ] || { echo "fixtures not found: skipped"; exit 77; }
mkdir -p "$work/corpus" "$work/obj"
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$src/jet/include -I$src/jet/src"
# Rebuild only what changed (two compilers at a time).
sflags=${flags/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}
objs=()
stale=()
for f in "$src"/jet/src/*.cpp "$src"/tests/jet/fuzz/jet_fuzz.cpp; do
  o="$work/obj/$(basename "${f%.cpp}").o"
  if [ ! -f "$o" ] || [ "$f" -nt "$o" ] || [ -n "$(find "$src/jet" -name '*.h' -newer "$o" -print -quit)" ]; then
    stale+=("$f")
  fi
  objs+=("$o")
done
if [ ${#stale[@]} -gt 0 ]; then
  printf '%s\n' "${stale[@]}" | \
    xargs -P 2 -I{} sh -c 'f="{}"; b=$(basename "${f%.cpp}"); exec '"$CXX"' '"$sflags"' -c "$f" -o "'"$work"'/obj/$b.o"'
fi
"$CXX" $flags "${objs[@]}" -o "$work/jet_fuzz.new" && mv -f "$work/jet_fuzz.new" "$work/jet_fuzz"
# Seeds: the smaller fixtures (the fuzzer's input limit keeps the big ones out).
for f in "$fixtures"/*.mdb; do
  [ "$(stat -c %s "$f")" -le 300000 ] && cp -n "$f" "$work/corpus/" || true
done
cd "$work"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./jet_fuzz -max_total_time="$seconds" -max_len=300000 -timeout=10 -rss_limit_mb=2048 corpus
