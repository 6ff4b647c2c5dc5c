#!/usr/bin/env bash
# Checks that every C++ file of the tree is as .clang-format lays it out (clang-format 14), and
# names the files that are not. With --fix it formats them in place instead.
#   scripts/check_format.sh          check (exit 1 when a file differs)
#   scripts/check_format.sh --fix    format the tree
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$FORMAT" ]; then
  ./scripts/deps.sh clang-format >/dev/null
  FORMAT=$(command -v clang-format-14 || command -v clang-format)
fi
# The project's sources and tests; build folders and the oracle's npm packages are not ours.
files() {
  find jet src tests bench -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
}
if [ "${1:-}" = "--fix" ]; then
  files | xargs -0 -P 2 -n 20 "$FORMAT" -i
  exit 0
fi
bad=$(files | xargs -0 -P 2 -n 1 sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$FORMAT")
if [ -n "$bad" ]; then
  printf '%s\n' "$bad" | sort
  echo "$(printf '%s\n' "$bad" | wc -l) file(s) differ from .clang-format: scripts/check_format.sh --fix formats them" >&2
  exit 1
fi
echo "format: every file follows .clang-format"
