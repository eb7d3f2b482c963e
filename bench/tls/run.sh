#!/bin/sh
# TLS over loopback, one ECDSA P-256 certificate for every server:
# - BYTES (default 1 GiB) through one connection (TLS 1.3, AES-128-GCM),
#   from a vorn server to a vorn client, beside the C floor (tls_floor.c,
#   built here: OpenSSL over blocking sockets) and openssl s_server feeding
#   s_client the same bytes; then the mixed pairs, a vorn server to s_client
#   and s_server to a vorn client. The figure is the client's seconds.
# - handshakes per second that openssl s_time -new makes against a vorn
#   server, the floor and s_server.
#   bench/tls/run.sh [build directory] [scratch directory]
# ROUNDS (default 7) interleaved rounds; ratios are vorn / each in seconds
# and each / vorn in rates, so above 1 vorn is slower.
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
command -v openssl > /dev/null || { echo "run.sh: openssl is needed" >&2; exit 1; }
scratch tls "$2"
BYTES=${BYTES:-1073741824}
cert="$scratch/cert.pem" key="$scratch/key.pem"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj /CN=localhost -keyout "$key" -out "$cert" 2>/dev/null
cc -O2 -o "$scratch/tls_floor" "$here/tls_floor.c" -lssl -lcrypto
floor="$scratch/tls_floor"
suite="-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256"

pids=""
trap 'for p in $pids; do kill $p 2>/dev/null || true; done; rm -rf "$scratch"' EXIT

free_port() {
  "$vorn" -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"
}

# until_seen FILE TEXT: waits for TEXT in FILE (a server's output).
until_seen() {
  i=0
  until grep -q "$2" "$1" 2> /dev/null; do
    i=$((i + 1))
    [ $i -lt 500 ] || { echo "run.sh: no \"$2\" in $1" >&2; exit 1; }
    sleep 0.01
  done
}

# s_client reading to the end; it fails when s_server closes without a
# close_notify, which is how s_server ends.
s_client_reads() {
  openssl s_client -connect "127.0.0.1:$1" -quiet $suite < /dev/null > /dev/null 2>&1 || true
}

# transfer SERVER CLIENT: one connection of BYTES from a server of one kind
# (vorn, floor, openssl) to a client of another; prints the client's seconds.
transfer() {
  rm -f "$scratch/server.out"
  case $1 in
    vorn) "$vorn" "$here/tls_bench.js" send "$BYTES" "$cert" "$key" > "$scratch/server.out" &
          server=$! ;;
    floor) "$floor" send "$cert" "$key" "$BYTES" > "$scratch/server.out" &
           server=$! ;;
    # s_server sends what it reads from stdin and closes at its end.
    openssl) port=$(free_port)
             head -c "$BYTES" /dev/zero | openssl s_server -accept "127.0.0.1:$port" \
               -cert "$cert" -key "$key" -naccept 1 $suite > "$scratch/server.out" 2>&1 &
             server=$!
             until_seen "$scratch/server.out" ACCEPT ;;
  esac
  [ "$1" = openssl ] || { until_seen "$scratch/server.out" .; port=$(head -n 1 "$scratch/server.out"); }
  case $2 in
    vorn) "$vorn" "$here/tls_bench.js" fetch "$port" "$BYTES" ;;
    floor) "$floor" fetch "$port" "$BYTES" ;;
    openssl) wall s_client_reads "$port" ;;
  esac
  wait $server
}

# Connections made in 2 seconds, as s_time counts them.
handshakes() {
  openssl s_time -connect "127.0.0.1:$1" -new -time 2 2>/dev/null |
    awk '/connections in/ { print $1 / 2; exit }'
}

echo "$ROUNDS rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
compare "$BYTES B vorn -> vorn, s" ">= 0.7x s_server->s_client (<= 1.43x)" \
  "transfer vorn vorn" "transfer floor floor" openssl "transfer openssl openssl"
compare "$BYTES B vorn -> s_client, s" "" \
  "transfer vorn openssl" "transfer floor floor" openssl "transfer openssl openssl"
compare "$BYTES B s_server -> vorn, s" "" \
  "transfer openssl vorn" "transfer floor floor" openssl "transfer openssl openssl"

vport=$(free_port)
"$vorn" "$here/tls_bench.js" serve "$vport" "$cert" "$key" > "$scratch/vorn-serve.out" &
pids="$pids $!"
"$floor" accept "$cert" "$key" > "$scratch/floor-accept.out" &
pids="$pids $!"
oport=$(free_port)
openssl s_server -quiet -accept "127.0.0.1:$oport" -cert "$cert" -key "$key" \
  > /dev/null 2>&1 < /dev/null &
pids="$pids $!"
until_seen "$scratch/vorn-serve.out" listening
until_seen "$scratch/floor-accept.out" .
fport=$(head -n 1 "$scratch/floor-accept.out")
sleep 0.5
FIGURE=rate compare "handshakes/s, s_time -new" ">= 0.7x s_server (<= 1.43x)" \
  "handshakes $vport" "handshakes $fport" s_server "handshakes $oport"
