#!/usr/bin/env bash
# Uploads the same 1 000 files of 50 KB to a loopback FTP server with coreftp and with
# `curl -T` (all files in one command), a few rounds each, and prints the median times and
# their ratio. Goal: coreftp within 1.2x of curl. With "tls" as third argument the server is
# vsftpd with explicit TLS (a throwaway authority and account; needs root), and both clients
# verify its certificate.
#
#   bench/transfer/coreftp_vs_curl.sh [BUILD_DIR] [ROUNDS] [tls]
# Figures: bench/transfer/RESULTS.md
set -euo pipefail
BUILD="${1:-build}"
ROUNDS="${2:-3}"
MODE="${3:-plain}"
COREFTP="$(cd "$BUILD" && pwd)/coreftp"
[ -x "$COREFTP" ] || { echo "coreftp not built in $BUILD" >&2; exit 2; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { echo "needs python3-pyftpdlib" >&2; exit 2; }

WORK="$(mktemp -d)"
SERVER_PID=""
ACCOUNT=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
  [ -n "$ACCOUNT" ] && userdel "$ACCOUNT" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/files" "$WORK/root"
for i in $(seq -w 1 1000); do head -c 51200 /dev/urandom > "$WORK/files/f$i.tif"; done

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
USER_NAME=bench; PASS=benchpw; HOST=127.0.0.1; C_TLS=(); U_TLS=()
if [ "$MODE" = tls ]; then
  [ "$(id -u)" -eq 0 ] || { echo "tls needs root (a throwaway local account for vsftpd)" >&2; exit 2; }
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$WORK/ca.key" -out "$WORK/ca.crt" -subj "/CN=Bench CA" -days 2 2>/dev/null
  openssl req "${ec[@]}" -keyout "$WORK/srv.key" -out "$WORK/srv.csr" -subj "/CN=localhost" 2>/dev/null
  echo "subjectAltName=DNS:localhost" >"$WORK/ext.cnf"
  openssl x509 -req -in "$WORK/srv.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial \
    -out "$WORK/srv.crt" -days 1 -extfile "$WORK/ext.cnf" 2>/dev/null
  ACCOUNT="kvbench$$"; USER_NAME="$ACCOUNT"; PASS="Bench-Pw-$$"; HOST=localhost
  useradd -M -d "$WORK/root" -s /bin/bash "$ACCOUNT"
  echo "$ACCOUNT:$PASS" | chpasswd
  chown "$ACCOUNT" "$WORK/root"; chmod 755 "$WORK"  # the account must reach its folder
  mkdir -p /var/run/vsftpd/empty
  cat >"$WORK/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$PORT
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_root=$WORK/root
pasv_address=127.0.0.1
ssl_enable=YES
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=NO
ssl_ciphers=HIGH
rsa_cert_file=$WORK/srv.crt
rsa_private_key_file=$WORK/srv.key
secure_chroot_dir=/var/run/vsftpd/empty
pam_service_name=vsftpd
seccomp_sandbox=NO
xferlog_enable=NO
CONF
  /usr/sbin/vsftpd "$WORK/vsftpd.conf" >/dev/null 2>&1 &
  SERVER_PID=$!
  C_TLS=(--tls "--cacert=$WORK/ca.crt"); U_TLS=(--ssl-reqd --cacert "$WORK/ca.crt")
else
  /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$PORT" -w -d "$WORK/root" -u bench -P benchpw >/dev/null 2>&1 &
  SERVER_PID=$!
fi
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done

now() { date +%s%N; }
run_coreftp() {
  local t0; t0=$(now)
  COREFTP_PASSWORD="$PASS" "$COREFTP" -s -O "${C_TLS[@]}" -u "$WORK/files/*.tif" "ftp://$USER_NAME@$HOST:$PORT/c/put_korvalis"
  echo $(( ($(now) - t0) / 1000000 ))
}
run_curl() {
  local t0; t0=$(now)
  curl -s -S --ftp-create-dirs "${U_TLS[@]}" -u "$USER_NAME:$PASS" -T "$WORK/files/f[0001-1000].tif" "ftp://$HOST:$PORT/u/put_korvalis/"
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
echo "server: $MODE"
awk -v c="$CM" -v u="$UM" 'BEGIN { printf "median: coreftp %d ms, curl %d ms, ratio %.2f (goal <= 1.20)\n", c, u, c / u }'
