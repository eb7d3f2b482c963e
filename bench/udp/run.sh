#!/bin/bash
# Datagram rate over loopback: a vorn sender to a vorn receiver beside the
# C floor (bench/udp/udp_floor, plain sockets) and socat to socat, each
# sending COUNT datagrams of SIZE bytes; prints the rate of each sender and
# how many datagrams arrived:
#   bench/udp/run.sh [build directory] [count] [size]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
count=${2:-1000000}
size=${3:-1024}
vorn="$out/vorn"
floor="$out/udp_floor"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-udp-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
port=47391

now() { date +%s.%N; }
# name, receiver command (prints "ready" when bound, then "received bytes"),
# sender command
run() {
  eval "$2" > "$scratch/recv" &
  recv_pid=$!
  until grep -q ready "$scratch/recv" 2>/dev/null; do sleep 0.05; done
  start=$(now)
  eval "$3"
  end=$(now)
  wait $recv_pid
  read -r got bytes < <(tail -1 "$scratch/recv")
  secs=$(echo "$end - $start" | bc -l)
  rate=$(echo "$count / $secs" | bc -l)
  printf '%-8s sent %d x %d B in %6.3fs: %9.0f datagrams/s, %d arrived\n' \
    "$1" "$count" "$size" "$secs" "$rate" "$got"
  echo "$rate" > "$scratch/rate.$1"
}

run vorn "$vorn $here/udp_bench.js recv $port" \
  "'$vorn' '$here/udp_bench.js' send $port $count $size"
run floor "$floor recv $port" "'$floor' send $port $count $size"
# socat to socat; the receiving socat is stopped once the counter has seen
# half a second without data.
socat_recv() {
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
run socat "bash -c socat_recv" \
  "head -c $((count * size)) /dev/zero | socat -u -b$size - UDP4-SENDTO:127.0.0.1:$port,sndbuf=8388608"
printf 'vorn / socat rate: %.2f, vorn / floor rate: %.2f\n' \
  "$(echo "$(cat "$scratch/rate.vorn") / $(cat "$scratch/rate.socat")" | bc -l)" \
  "$(echo "$(cat "$scratch/rate.vorn") / $(cat "$scratch/rate.floor")" | bc -l)"
