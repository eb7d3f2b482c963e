#!/bin/bash
# Datagram rate over loopback: a vorn sender to a vorn receiver beside the
# C floor (bench/udp/udp_floor, plain sockets) and socat to socat, each
# sending COUNT datagrams of SIZE bytes (default 200,000 of 1024), in
# ROUNDS (default 7) interleaved rounds; prints the median sending rate of
# each and the median and min-max of the per-round ratio floor / vorn and
# socat / vorn (above 1: vorn is slower), then how many datagrams arrived:
#   bench/udp/run.sh [build directory] [count] [size]
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
count=${2:-200000}
size=${3:-1024}
vorn="$out/vorn"
floor="$out/udp_floor"
need "$vorn" "$floor"
command -v socat > /dev/null || { echo "run.sh: socat is needed" >&2; exit 1; }
scratch udp
port=47391

# sent NAME RECEIVER SENDER: starts the receiver (it prints "ready" when
# bound, then "received bytes"), times the sender, waits for the receiver,
# notes what arrived in $scratch/arrived.NAME and prints the sending rate.
sent() {
  eval "$2" > "$scratch/recv" &
  _recv=$!
  until grep -q ready "$scratch/recv" 2> /dev/null; do sleep 0.05; done
  _start=$(date +%s%N)
  eval "$3"
  _end=$(date +%s%N)
  wait $_recv
  read -r _got _bytes < <(tail -1 "$scratch/recv")
  echo "$_got" >> "$scratch/arrived.$1"
  awk -v a="$_start" -v b="$_end" -v n="$count" 'BEGIN { printf "%.1f\n", n / ((b - a) / 1e9) }'
}

# socat to socat; the receiving socat is stopped once the counter has seen
# half a second without data.
socat_recv() {
  rm -f "$scratch/fifo"
  mkfifo "$scratch/fifo"
  socat -u -b65536 UDP4-RECV:$port,bind=127.0.0.1,rcvbuf=8388608 - > "$scratch/fifo" &
  socat_pid=$!
  sleep 0.2
  echo ready
  python3 -c "
import os, select, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
total = 0
while select.select([fd], [], [], 0.5 if total else 30)[0]:
    data = os.read(fd, 1 << 20)
    if not data:
        break
    total += len(data)
print(total // $size, total)" "$scratch/fifo"
  kill $socat_pid
}
export -f socat_recv; export port size scratch

echo "$ROUNDS rounds, datagrams/s sent"
FIGURE=rate compare "$count x $size B" "" \
  "sent vorn \"'$vorn' '$here/udp_bench.js' recv $port\" \"'$vorn' '$here/udp_bench.js' send $port $count $size\"" \
  "sent floor \"'$floor' recv $port\" \"'$floor' send $port $count $size\"" \
  socat "sent socat \"bash -c socat_recv\" \"head -c $((count * size)) /dev/zero | socat -u -b$size - UDP4-SENDTO:127.0.0.1:$port,sndbuf=8388608\""
for side in vorn floor socat; do
  printf '%s arrived (median of %d) %s of %d\n' "$side" "$ROUNDS" \
    "$(rounds_median "$scratch/arrived.$side" 1 %.0f)" "$count"
done
