#!/usr/bin/env bash
# Runs the clang-tidy checks of .clang-tidy over the engine (jet/) and src/, with the compile
# commands of a configured build folder; fails on any finding.
#   scripts/tidy.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
TIDY=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$TIDY" ]; then
  ./scripts/deps.sh clang-tidy >/dev/null
  TIDY=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
fi
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json missing: configure the build first" >&2; exit 1; }
top=$(pwd)
# Only the checks' findings count: the compiler's own warnings are the build's business (-w).
# Qt's generated files (moc, resources) sit in the build folder and are left out by the pattern.
"$TIDY" -p "$build" -j 2 -quiet -extra-arg=-w "^${top//./\\.}/(jet|src)/.*\\.cpp\$"
