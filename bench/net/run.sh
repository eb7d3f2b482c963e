#!/bin/sh
# Echo servers over loopback: vorn (echo-server.js) beside the C floor
# (bench/net/echo_floor, a libuv echo server) and socat, all measured by
# the same client (bench/net/client.cc) in interleaved rounds:
#   bench/net/run.sh [build directory]
# Cases: 100-byte ping-pong over 64 connections (round trips per second),
# the same served below the streams (echo-handle.js: the runtime's least
# cost of a message), a bulk echo over one connection, and accepting short
# connections. Each line gives the median and min-max of the per-round
# ratio (above 1: vorn is slower). ROUNDS (default 7), BYTES (bulk,
# default 1 GiB), PINGPONG_SECONDS (ping-pong, default 2), CONNECTIONS
# (default 10000) and PARALLEL (default 32) change the load. socat's figures are those of a process per
# connection with 8 KiB buffers: a column to compare with, not a floor.
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
floor="$out/echo_floor"
client="$out/net_client"
bytes=${BYTES:-1073741824}
seconds=${PINGPONG_SECONDS:-2}
connections=${CONNECTIONS:-10000}
parallel=${PARALLEL:-32}
command -v socat > /dev/null || { echo "run.sh: socat is needed" >&2; exit 1; }
need "$vorn" "$floor" "$client"

on_server=
. "$here/servers.sh"
start_server vorn "$vorn" "$here/echo-server.js"
start_server handle "$vorn" --expose-internals --no-warnings \
  "$here/echo-handle.js"
start_server floor "$floor"
vorn_port=$(cat "$scratch/vorn.port")
handle_port=$(cat "$scratch/handle.port")
floor_port=$(cat "$scratch/floor.port")

# socat needs ports named up front: ask the kernel for free ones. One socat
# echoes through cat for the bulk transfer (socat's own PIPE can fill its
# pipe and block on itself with full-duplex bulk data), the other through
# PIPE, where only small messages travel.
free_port() {
  "$vorn" -e "const s = require('net').createServer().listen(0,
    '127.0.0.1', () => { console.log(s.address().port); s.close(); });"
}
start_socat() {  # port, echo address
  socat TCP-LISTEN:"$1",bind=127.0.0.1,reuseaddr,fork,backlog=4096 "$2" &
  pids="$pids $!"
  while ! "$client" accept "$1" 1 1 > /dev/null 2>&1; do sleep 0.05; done
}
socat_bulk_port=$(free_port)
start_socat "$socat_bulk_port" EXEC:cat
socat_port=$(free_port)
start_socat "$socat_port" PIPE

echo "$ROUNDS rounds"
FIGURE=rate compare "ping-pong 100 B, 64 connections" ">= 0.75x floor (<= 1.33x)" \
  "'$client' pingpong $vorn_port 64 100 $seconds" \
  "'$client' pingpong $floor_port 64 100 $seconds" \
  socat "'$client' pingpong $socat_port 64 100 $seconds"
FIGURE=rate compare "ping-pong, handles without streams" "" \
  "'$client' pingpong $handle_port 64 100 $seconds" \
  "'$client' pingpong $floor_port 64 100 $seconds" \
  socat "'$client' pingpong $socat_port 64 100 $seconds"
FIGURE=seconds compare "echo $((bytes / 1048576)) MiB, one connection" "" \
  "'$client' throughput $vorn_port $bytes" \
  "'$client' throughput $floor_port $bytes" \
  socat "'$client' throughput $socat_bulk_port $bytes"
FIGURE=rate compare "accept $connections, $parallel in flight" "" \
  "'$client' accept $vorn_port $connections $parallel" \
  "'$client' accept $floor_port $connections $parallel" \
  socat "'$client' accept $socat_port $connections $parallel"
