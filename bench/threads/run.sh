#!/bin/sh
# Worker-thread costs of vorn beside the C floor (floor.c: a bare thread, a
# pipe ping-pong between two threads, a memcpy) and the named peers, in
# interleaved rounds:
#   bench/threads/run.sh [build directory]
# COUNT (default 50) workers or processes for the start-up row, SECONDS_PP
# (default 2) for the round trips, BYTES (default 1 MiB) of graph for the
# clone row. ROUNDS (default 7); each line gives the median and min-max of
# the per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
count=${COUNT:-50}
pp_seconds=${SECONDS_PP:-2}
bytes=${BYTES:-1048576}
need "$vorn"
scratch threads
cc -O2 -pthread -o "$scratch/floor" "$here/floor.c"
js="'$vorn' '$here/threads_bench.js'"
floor="'$scratch/floor'"

echo "$ROUNDS rounds"
compare "new Worker to its first message" "<= 0.8x vorn -e 0" \
  "$js worker $count" "$floor thread $count" \
  "spawn vorn -e 0" "$js spawn $count"

# Round trips per second: the peer is bench/child's IPC ping-pong of two
# vorn processes (same message, 16 in flight).
FIGURE=rate
compare "1 KiB round trips to a worker" ">= 2x two processes' IPC" \
  "$js pingpong $pp_seconds" "$floor pingpong $pp_seconds" \
  "IPC of two processes" "'$vorn' '$here/../child/child_bench.js' ipc advanced $pp_seconds"
FIGURE=seconds

compare "structuredClone of a $((bytes / 1024)) KiB graph" "(printed)" \
  "$js clone $bytes 20" "$floor copy $bytes 20" \
  "JSON.parse(JSON.stringify(x))" "$js json $bytes 20"
