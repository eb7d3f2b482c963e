#!/bin/sh
# Network throughput and accept rate of a vorn echo server against socat
# echo servers (EXEC:cat for the bulk transfer, PIPE for accepting); prints
# each figure and the ratio vorn / socat (higher is better for vorn):
#   bench/net/run.sh [build directory]
# BYTES (default 1 GiB), CONNECTIONS (default 10000) and PARALLEL (default
# 32) change the load.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
bytes=${BYTES:-1073741824}
connections=${CONNECTIONS:-10000}
parallel=${PARALLEL:-32}
command -v socat > /dev/null || { echo "run.sh: socat is needed" >&2; exit 1; }
[ -x "$vorn" ] || { echo "run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-net-bench.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

client="$scratch/client"
c++ -O2 -std=c++17 -o "$client" "$here/client.cc"

# vorn's server picks its own port and prints it.
"$vorn" "$here/echo-server.js" > "$scratch/vorn-port" &
vorn_pid=$!
pids="$pids $vorn_pid"
while [ ! -s "$scratch/vorn-port" ]; do
  kill -0 "$vorn_pid" 2> /dev/null || { echo "run.sh: the vorn server died" >&2; exit 1; }
  sleep 0.05
done
vorn_port=$(cat "$scratch/vorn-port")

# socat needs ports named up front: ask the kernel for free ones. One socat
# echoes through cat for the bulk transfer (socat's own PIPE can fill its
# pipe and block on itself with full-duplex bulk data), the other through
# PIPE for the accept rate, where only a byte travels and no exec is timed.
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

report() {  # name, vorn figure, socat figure, unit
  printf '%-40s vorn %10.1f  socat %10.1f %-8s ratio %5.2f\n' "$1" "$2" "$3" \
    "$4" "$(echo "$2 / $3" | bc -l)"
}

mib=$((bytes / 1048576))
vorn_s=$("$client" throughput "$vorn_port" "$bytes")
socat_s=$("$client" throughput "$socat_bulk_port" "$bytes")
report "echo $mib MiB, one connection" \
  "$(echo "$mib / $vorn_s" | bc -l)" "$(echo "$mib / $socat_s" | bc -l)" "MiB/s"

vorn_rate=$("$client" accept "$vorn_port" "$connections" "$parallel")
socat_rate=$("$client" accept "$socat_port" "$connections" "$parallel")
report "accept $connections connections, $parallel in flight" \
  "$vorn_rate" "$socat_rate" "conn/s"
