#!/bin/sh
# Instructions a request costs the server, counted by callgrind, for
# vorn's hello-world server and its socket line (socket-floor.js). Wall
# times on a loaded machine move by more than a single cut gains; these
# counts move by about 1-2% between runs (the JIT compiles off-thread, so
# not always at the same request). WARM requests on CONNS (4) connections
# first, then the count is zeroed, COUNT requests per connection run and
# the total is divided by CONNS x COUNT. MAIN=1 counts the main thread
# alone: without the collector's and compiler's helper threads, repeated
# runs agree within about 0.5%:
#   bench/http/instructions.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
warm=${WARM:-1500}
count=${COUNT:-1000}
conns=${CONNS:-4}
threads=no
[ "${MAIN:-0}" = 1 ] && threads=yes
for tool in valgrind callgrind_control; do
  command -v $tool > /dev/null || { echo "instructions.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$vorn" ] || { echo "instructions.sh: no $vorn (give the build directory)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-http-ir.XXXXXX")
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null; rm -rf "$scratch"' EXIT INT TERM

# measure NAME SERVER: prints the instructions per request of SERVER.
measure() {
  valgrind --tool=callgrind --smc-check=all-non-file --dump-instr=no \
    --separate-threads=$threads \
    --callgrind-out-file="$scratch/$1.out" "$vorn" "$here/$2" 0 \
    > "$scratch/$1-port" 2> "$scratch/$1-log" &
  pid=$!
  while [ ! -s "$scratch/$1-port" ]; do
    kill -0 "$pid" 2> /dev/null || { echo "instructions.sh: $2 died" >&2; exit 1; }
    sleep 0.2
  done
  port=$(cat "$scratch/$1-port")
  "$vorn" "$here/keepalive-client.js" "$port" "$warm" "$conns"
  callgrind_control -z "$pid" > /dev/null 2>&1
  "$vorn" "$here/keepalive-client.js" "$port" "$count" "$conns"
  callgrind_control -d "$pid" > /dev/null 2>&1
  while ! ls "$scratch/$1.out".* > /dev/null 2>&1; do sleep 0.2; done
  sleep 0.5
  kill "$pid"
  wait "$pid" 2> /dev/null || true
  pid=
  # With threads apart, the main thread's file is the one ending in -01.
  awk -v n=$((conns * count)) '/^summary:/ { printf "%.0f\n", $2 / n; exit }' \
    "$(ls "$scratch/$1.out".* | sort | head -1)"
}
http=$(measure http hello-server.js)
socket=$(measure socket socket-floor.js)
what="callgrind"
[ "$threads" = yes ] && what="callgrind, main thread"
echo "instructions per request ($what, $conns x $count after $warm each)"
echo "vorn http      $http"
echo "socket line    $socket   http / socket $(echo "$http $socket" | awk '{ printf "%.2fx", $1 / $2 }')"
