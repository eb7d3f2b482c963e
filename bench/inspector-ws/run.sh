#!/bin/sh
# The debugging port's round trip: Runtime.evaluate('1') requests sent one
# after another by a Python websockets client (client.py) to
# `vorn --inspect` over loopback, beside the same client against the C
# floor (floor.c: echoes every frame at once) and against a Python
# websockets echo server (the peer), in ROUNDS (default 7) interleaved
# rounds; prints the median round trips per second of each and the median
# and min-max of the per-round ratios (above 1: vorn is slower):
#   bench/inspector-ws/run.sh [build directory]
# COUNT (default 3000) is the number of round trips of one run.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
count=${COUNT:-3000}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import websockets' 2> /dev/null ||
  { echo "run.sh: python3-websockets is needed" >&2; exit 1; }
[ -x "$vorn" ] || { echo "run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-inspector-ws-bench.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cc -O2 -o "$scratch/floor" "$here/floor.c" -lcrypto

# start NAME FILE COMMAND...: runs the command with its output in FILE and
# waits for the WebSocket address it prints there.
start() {
  name=$1 file=$2
  shift 2
  "$@" > "$scratch/$name.out" 2> "$scratch/$name.err" &
  pids="$pids $!"
  while ! grep -q 'ws://' "$scratch/$file" 2> /dev/null; do
    kill -0 "$!" 2> /dev/null || { echo "run.sh: $name died" >&2; exit 1; }
    sleep 0.05
  done
  grep -o 'ws://[^ ]*' "$scratch/$file" | head -n 1 > "$scratch/$name.url"
}
start vorn vorn.err "$vorn" --inspect=127.0.0.1:0 "$here/idle.js"
start floor floor.out "$scratch/floor"
start python python.out "$python" "$here/echo_server.py"

. "$here/../common/rounds.sh"
FIGURE=rate
client() { "$python" "$here/client.py" "$(cat "$scratch/$1.url")" "$count"; }

echo "$ROUNDS rounds of $count Runtime.evaluate('1') round trips, one client"
compare "round trips/s" ">= 0.8x python (<= 1.25x)" \
  "client vorn" "client floor" python "client python"
uptime
