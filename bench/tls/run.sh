#!/bin/sh
# TLS: handshakes per second that openssl s_time makes against a vorn server
# and against openssl s_server (same ECDSA P-256 certificate), and the time
# to move BYTES (default 1 GiB) from a vorn server to a vorn client over
# loopback (TLS 1.3, AES-128-GCM):
#   bench/tls/run.sh [build directory] [scratch directory]
# ROUNDS (default 7). Handshake ratios are s_server / vorn (above 1: vorn
# is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch tls "$2"
BYTES=${BYTES:-1073741824}
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj /CN=localhost -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null

free_port() {
  "$vorn" -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"
}

vport=$(free_port)
"$vorn" "$here/tls_bench.js" serve "$vport" "$scratch/cert.pem" "$scratch/key.pem" > "$scratch/vorn.log" &
vpid=$!
oport=$(free_port)
openssl s_server -quiet -accept "127.0.0.1:$oport" -cert "$scratch/cert.pem" \
  -key "$scratch/key.pem" > /dev/null 2>&1 < /dev/null &
opid=$!
trap 'kill $vpid $opid 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 1

# Connections made in 2 seconds, as s_time counts them.
handshakes() {
  openssl s_time -connect "127.0.0.1:$1" -new -time 2 2>/dev/null |
    awk '/connections in/ { print $1 / 2; exit }'
}

echo "$ROUNDS rounds"
FIGURE=rate compare "handshakes/s, s_time -new" ">= 0.7x s_server" \
  "handshakes $vport" "handshakes $oport" "" ""
# No openssl floor for the transfer yet: s_server does not end a connection
# when its input ends, so only vorn's own time is printed.
t=$("$vorn" "$here/tls_bench.js" transfer "$BYTES" "$scratch/cert.pem" "$scratch/key.pem")
echo "$BYTES bytes vorn server -> vorn client: ${t}s" \
  "($(awk -v b="$BYTES" -v t="$t" 'BEGIN { printf "%.0f", b / t / 1048576 }') MiB/s)"
