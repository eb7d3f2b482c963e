#!/bin/sh
# Memory of idle kept-alive connections: COUNT (default 10000) connections
# that each made one request and stay open, held by vorn's HTTP server
# (hello-server.js), the C floor (floor.c) and one nginx worker (the peer);
# the figure is the growth of the server's RSS per connection, in bytes,
# from before the first connection to when all are idle. ROUNDS (default
# 3) interleaved rounds, each server started afresh. After the main line,
# vorn's layers: a "net" server (socket-floor.js) holding the same idle
# connections, and the HTTP server holding connections that never sent a
# request. GC=1 reads vorn's figures after a full collection.
#   bench/http/idle.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
count=${COUNT:-10000}
ROUNDS=${ROUNDS:-3}
# GC=1: vorn's RSS is read after a full collection, before and after the
# connections, which leaves what they hold without the garbage of their
# first requests.
gc_flag=${GC:+--expose-gc}
. "$here/../common/rounds.sh"
need "$vorn"
command -v nginx > /dev/null || { echo "idle.sh: nginx is needed" >&2; exit 1; }
# Both sides hold COUNT descriptors.
ulimit -n $((count + 1024)) 2> /dev/null ||
  { echo "idle.sh: cannot open $((count + 1024)) files" >&2; exit 1; }
scratch http-idle
chmod 755 "$scratch"
cc -O2 -o "$scratch/floor" "$here/floor.c"
cc -O2 -o "$scratch/client" "$here/idle_client.c"

rss() { awk '/^VmRSS:/ { print $2 * 1024 }' "/proc/$1/status"; }

# Each run connects from an address of its own, so that the connections
# closed by the last run (in TIME_WAIT) leave it all its ports.
source_host=1
# held PID [-n] [vorn]: COUNT connections to the server PID listening on $port;
# prints its RSS growth per connection, in bytes.
held() {
  source_host=$((source_host + 1))
  if [ -n "$GC" ] && [ -n "$3" ]; then
    kill -USR2 "$1"
    sleep 0.5
  fi
  _before=$(rss "$1")
  mkfifo "$scratch/hold"
  "$scratch/client" "$port" "$count" "127.0.0.$source_host" ${2:+"$2"} \
    < "$scratch/hold" > "$scratch/client-out" &
  _client=$!
  exec 3> "$scratch/hold"
  while [ ! -s "$scratch/client-out" ]; do
    kill -0 "$_client" 2> /dev/null || { echo "idle.sh: the client failed" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1  # timers and collections that follow the last request
  _after=$(rss "$1")
  if [ -n "$GC" ] && [ -n "$3" ]; then
    kill -USR2 "$1"
    sleep 1
    _after=$(rss "$1")
  fi
  exec 3>&-
  wait "$_client" || true
  rm -f "$scratch/hold" "$scratch/client-out"
  echo $(((_after - _before) / count))
}

# serve NAME COMMAND...: starts a server that prints its port.
serve() {
  _name=$1
  shift
  rm -f "$scratch/port"
  "$@" > "$scratch/port" &
  server=$!
  while [ ! -s "$scratch/port" ]; do
    kill -0 "$server" 2> /dev/null || { echo "idle.sh: $_name died" >&2; exit 1; }
    sleep 0.05
  done
  port=$(cat "$scratch/port")
}
stop() { kill "$server"; wait "$server" 2> /dev/null || true; }

vorn_http() { serve vorn "$vorn" $gc_flag "$here/hello-server.js" 0; held "$server" "$1" vorn; stop; }
vorn_net() { serve socket "$vorn" $gc_flag "$here/socket-floor.js"; held "$server" "" vorn; stop; }
floor() { serve floor "$scratch/floor" 0; held "$server"; stop; }
peer() {
  mkdir -p "$scratch/nginx"
  NGINX_CONNECTIONS=$((count + 100)) nginx_start "$scratch/nginx" / \
    "location = / { default_type text/plain; return 200 \"Hello, world!\\n\"; }" \
    "worker_rlimit_nofile $((count + 1024));"
  # The worker holds the connections, not the master.
  sleep 0.2
  worker=$(cat "/proc/$nginx_pid/task/$nginx_pid/children" 2> /dev/null | awk '{ print $1 }')
  [ -n "$worker" ] || worker=$(pgrep -P "$(cat "$scratch/nginx/nginx.pid")")
  port=$nginx_port
  held "$worker"
  kill "$nginx_pid"
  wait "$nginx_pid" 2> /dev/null || true
}
. "$here/../common/nginx.sh"

echo "$ROUNDS rounds, $count idle kept-alive connections, RSS growth per connection in bytes"
rounds_run "$ROUNDS" "$scratch/main" "vorn_http" "floor" "peer"
row='%-34s %8s  %s\n'
printf "$row" "one request each, then idle" "B/conn" "vorn beside each (min-max)"
printf "$row" vorn "$(rounds_median "$scratch/main" 1 %.0f)" ""
printf "$row" floor "$(rounds_median "$scratch/main" 2 %.0f)" "/floor $(rounds_ratio "$scratch/main" 1 2)"
printf "$row" nginx "$(rounds_median "$scratch/main" 3 %.0f)" "/nginx $(rounds_ratio "$scratch/main" 1 3)"
echo "target: at most 2.5x nginx"
rounds_run "$ROUNDS" "$scratch/layers" "vorn_net" "vorn_http -n"
echo "vorn's layers:"
printf "$row" "net server, idle socket" "$(rounds_median "$scratch/layers" 1 %.0f)" ""
printf "$row" "HTTP server, no request yet" "$(rounds_median "$scratch/layers" 2 %.0f)" ""
