#!/usr/bin/env bash
# Runs the clang-tidy checks of .clang-tidy with the compile commands of a configured build folder;
# fails on any finding. By default over the engine (jet/) and the layers below the windows, which
# takes a few minutes on two cores; --all adds the windows and the program (src/ whole, about
# half as long again, and it needs the build made: they include Qt's generated files).
#   scripts/tidy.sh [--all] [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scope="platform|core|db|export|transfer|duplicate|cli|coreftp"
if [ "${1:-}" = "--all" ]; then
  scope=".*"
  shift
fi
build=${1:-build}
TIDY=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$TIDY" ]; then
  ./scripts/deps.sh clang-tidy >/dev/null
  TIDY=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
fi
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json missing: configure the build first" >&2; exit 1; }
top=$(pwd)
top=${top//./\\.}
# Only the checks' findings count: the compiler's own warnings are the build's business (-w).
# Qt's generated files (moc, resources) sit in the build folder and are left out by the pattern.
"$TIDY" -p "$build" -j 2 -quiet -extra-arg=-w "^$top/(jet/.*|src/($scope)/[^/]*)\\.cpp\$"
