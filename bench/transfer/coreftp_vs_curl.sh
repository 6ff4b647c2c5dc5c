#!/usr/bin/env bash
# Uploads the same 1 000 files of 50 KB to a loopback FTP server with coreftp and with
# `curl -T` (all files in one command), a few rounds each, and prints the median times and
# their ratio. Goal: coreftp within 1.2x of curl.
#
#   bench/transfer/coreftp_vs_curl.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
BUILD="${1:-build}"
ROUNDS="${2:-3}"
COREFTP="$(cd "$BUILD" && pwd)/coreftp"
[ -x "$COREFTP" ] || { echo "coreftp not built in $BUILD" >&2; exit 2; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { echo "needs python3-pyftpdlib" >&2; exit 2; }

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() { [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

mkdir -p "$WORK/files" "$WORK/root"
for i in $(seq -w 1 1000); do head -c 51200 /dev/urandom > "$WORK/files/f$i.tif"; done

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$PORT" -w -d "$WORK/root" -u bench -P benchpw >/dev/null 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done

now() { date +%s%N; }
run_coreftp() {
  local t0; t0=$(now)
  COREFTP_PASSWORD=benchpw "$COREFTP" -s -O -u "$WORK/files/*.tif" "ftp://bench@127.0.0.1:$PORT/c/put_korvalis"
  echo $(( ($(now) - t0) / 1000000 ))
}
run_curl() {
  local t0; t0=$(now)
  curl -s -S --ftp-create-dirs -u bench:benchpw -T "$WORK/files/f[0001-1000].tif" "ftp://127.0.0.1:$PORT/u/put_korvalis/"
  echo $(( ($(now) - t0) / 1000000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

C=(); U=()
for r in $(seq "$ROUNDS"); do
  C+=("$(run_coreftp)")
  U+=("$(run_curl)")
done
[ "$(ls "$WORK/root/c/put_korvalis" | wc -l)" -eq 1000 ] || { echo "coreftp did not upload every file" >&2; exit 1; }
[ "$(ls "$WORK/root/u/put_korvalis" | wc -l)" -eq 1000 ] || { echo "curl did not upload every file" >&2; exit 1; }
CM=$(printf '%s\n' "${C[@]}" | median)
UM=$(printf '%s\n' "${U[@]}" | median)
echo "coreftp rounds (ms): ${C[*]}"
echo "curl    rounds (ms): ${U[*]}"
awk -v c="$CM" -v u="$UM" 'BEGIN { printf "median: coreftp %d ms, curl %d ms, ratio %.2f (goal <= 1.20)\n", c, u, c / u }'
