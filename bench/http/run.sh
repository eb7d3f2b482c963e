#!/bin/sh
# HTTP/1 server speed: a hello-world answer under wrk (-t4 -c64 -d3s) and
# one 1 GiB response read by curl, each for vorn, the C floor (floor.c) and
# one nginx worker serving the same body, in ROUNDS (default 7) interleaved
# rounds; prints the median requests per second with latency percentiles
# and the median throughput, with the median and min-max of the per-round
# ratios (for rates each / vorn: above 1, vorn is slower). The line
# "socket" is vorn's own ceiling for the hello-world figure: a "net" server
# writing the same answer for every read, with no HTTP in between:
#   bench/http/run.sh [build directory]
# DURATION (default 3s), THREADS (4), CONNECTIONS (64) and BYTES (default
# 1 GiB) change the load.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
duration=${DURATION:-3s}
threads=${THREADS:-4}
connections=${CONNECTIONS:-64}
bytes=${BYTES:-1073741824}
for tool in wrk curl nginx; do
  command -v $tool > /dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$vorn" ] || { echo "run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-http-bench.XXXXXX")
chmod 755 "$scratch"
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cc -O2 -o "$scratch/floor" "$here/floor.c"

start() {  # name, command...: runs it, waits for the port it prints
  name=$1
  shift
  "$@" > "$scratch/$name-port" &
  pids="$pids $!"
  while [ ! -s "$scratch/$name-port" ]; do
    kill -0 "$!" 2> /dev/null || { echo "run.sh: the $name server died" >&2; exit 1; }
    sleep 0.05
  done
}
start vorn "$vorn" "$here/hello-server.js" "$bytes"
start floor "$scratch/floor" "$bytes"
start socket "$vorn" "$here/socket-floor.js"
vorn_port=$(cat "$scratch/vorn-port")
socket_port=$(cat "$scratch/socket-port")
floor_port=$(cat "$scratch/floor-port")

# nginx: one worker, the same hello body and a 1 GiB file.
mkdir -p "$scratch/www"
chmod 755 "$scratch/www"
head -c "$bytes" /dev/zero | tr '\0' x > "$scratch/www/big"
. "$here/../common/nginx.sh"
nginx_start "$scratch" / "location = / { default_type text/plain; return 200 \"Hello, world!\\n\"; }
    location = /big { alias $scratch/www/big; }"
pids="$pids $nginx_pid"

. "$here/../common/rounds.sh"
FIGURE=rate
# hello NAME PORT: one wrk run; notes its p50, p90 and p99 latency (ms) in
# $scratch/latency.NAME and prints its requests per second.
hello() {
  wrk -t"$threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$2/" > "$scratch/$1-wrk"
  awk '/^ +(50|90|99)%/ {
         v = $2 + 0; u = $2; sub(/^[0-9.]+/, "", u)
         if (u == "us") v /= 1000; else if (u == "s") v *= 1000; else if (u == "m") v *= 60000
         printf "%s ", v
       }
       END { print "" }' "$scratch/$1-wrk" >> "$scratch/latency.$1"
  awk '/^Requests\/sec/ { print $2 }' "$scratch/$1-wrk"
}
# transfer PORT: one GET of /big by curl; prints its MB/s.
transfer() {
  curl -s -o /dev/null -w '%{speed_download}\n' "http://127.0.0.1:$1/big" |
    awk '{ printf "%.1f\n", $1 / 1e6 }'
}

echo "$ROUNDS rounds, wrk -t$threads -c$connections -d$duration"
rounds_run "$ROUNDS" "$scratch/hello" "hello vorn $vorn_port" "hello socket $socket_port" \
  "hello floor $floor_port" "hello nginx $nginx_port"
row='%-12s %10s %8s %8s %8s  %s\n'
printf "$row" hello-world "req/s" "p50 ms" "p90 ms" "p99 ms" "vorn beside each (min-max)"
column=1
for side in vorn socket floor nginx; do
  ratio=
  [ $column = 1 ] || ratio="/$side $(rounds_ratio "$scratch/hello" 1 $column)"
  printf "$row" "$side" "$(rounds_median "$scratch/hello" $column %.0f)" \
    "$(rounds_median "$scratch/latency.$side" 1 %.2f)" \
    "$(rounds_median "$scratch/latency.$side" 2 %.2f)" \
    "$(rounds_median "$scratch/latency.$side" 3 %.2f)" "$ratio"
  column=$((column + 1))
done
echo "target: vorn at least 0.6x nginx's rate (/nginx <= 1.67x); socket beside nginx $(rounds_ratio "$scratch/hello" 2 4)"
compare "$bytes B body, MB/s" ">= 0.8x nginx (<= 1.25x)" \
  "transfer $vorn_port" "transfer $floor_port" nginx "transfer $nginx_port"
