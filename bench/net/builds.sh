#!/bin/sh
# Ping-pong of two builds side by side, for before/after comparisons when
# the machine is shared: the floor and each build's echo-server.js (and
# echo-handle.js with HANDLES=1) served at once, the same client driving
# them in interleaved rounds, each server's main-thread CPU time per round
# trip counted from /proc/PID/schedstat beside the rate:
#   bench/net/builds.sh BEFORE_DIR AFTER_DIR [CLIENT_BUILD_DIR]
# BEFORE_DIR and AFTER_DIR hold a vorn (with its libdezoz2.so beside it);
# the client and the floor come from CLIENT_BUILD_DIR (default out).
# ROUNDS (default 9) and PINGPONG_SECONDS (default 2) change the load;
# PIN="SERVER_CPU CLIENT_CPU" runs every server on one CPU and the client on
# another, which steadies the figures on a shared machine.
set -e
here=$(cd "$(dirname "$0")" && pwd)
ROUNDS=${ROUNDS:-9}
. "$here/../common/rounds.sh"
before=${1:?before build}
after=${2:?after build}
out=${3:-out}
seconds=${PINGPONG_SECONDS:-2}
need "$before/vorn" "$after/vorn" "$out/echo_floor" "$out/net_client"
on_server= on_client=
if [ -n "$PIN" ]; then
  set -- $PIN
  on_server="taskset -c $1" on_client="taskset -c $2"
fi

. "$here/servers.sh"
names=""
start() {  # name, command...
  start_server "$@"
  names="$names $1"
}
start floor "$out/echo_floor"
start streams-before "$before/vorn" "$here/echo-server.js"
start streams-after "$after/vorn" "$here/echo-server.js"
if [ -n "$HANDLES" ]; then
  for b in before after; do
    eval dir=\$$b
    start handles-$b "$dir/vorn" --expose-internals --no-warnings \
      "$here/echo-handle.js"
  done
fi

# One round trip's CPU (us) and the rate, for one server.
measure() {
  pid=$(cat "$scratch/$1.pid")
  port=$(cat "$scratch/$1.port")
  # The client counts from its first second on: so does the CPU time.
  $on_client "$out/net_client" pingpong "$port" 64 100 "$seconds" \
    > "$scratch/rate" &
  sleep 1
  t0=$(cut -d' ' -f1 "/proc/$pid/task/$pid/schedstat")
  wait $!
  t1=$(cut -d' ' -f1 "/proc/$pid/task/$pid/schedstat")
  rate=$(tail -n 1 "$scratch/rate")
  awk -v r="$rate" -v a="$t0" -v b="$t1" -v s="$seconds" \
    'BEGIN { printf "%s %.3f", r, (b - a) / 1e3 / (r * s) }'
}

set -- $names
# Warm every server up once before counting.
for n; do measure "$n" > /dev/null; done
round=0
while [ "$round" -lt "$ROUNDS" ]; do
  line=
  for n; do line="$line $(measure "$n")"; done
  echo "$line" >> "$scratch/rounds"
  round=$((round + 1))
done

echo "$ROUNDS rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %10s %16s %12s %16s\n' server rate "/floor (min-max)" \
  "CPU/trip" "floor's/this"
col=1
for n; do
  printf '%-16s %8s/s %16s %9s us %16s\n' "$n" \
    "$(rounds_median "$scratch/rounds" $col %.0f)" \
    "$(FIGURE=rate rounds_ratio "$scratch/rounds" 1 $col)" \
    "$(rounds_median "$scratch/rounds" $((col + 1)) %.2f)" \
    "$(FIGURE=seconds rounds_ratio "$scratch/rounds" 2 $((col + 1)))"
  col=$((col + 2))
done
