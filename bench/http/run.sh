#!/bin/sh
# HTTP/1 server speed: a hello-world answer under wrk (-t1 -c50 -d10s) and
# one 1 GiB response read by curl, each for vorn, the C floor (floor.c) and
# one nginx worker serving the same body; prints requests per second with
# latency percentiles and throughput, and vorn's ratio to nginx. The line
# "socket" is vorn's own ceiling for the hello-world figure: a "net" server
# writing the same answer for every read, with no HTTP in between:
#   bench/http/run.sh [build directory]
# DURATION (default 10s) and BYTES (default 1 GiB) change the load.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
duration=${DURATION:-10s}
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
  while [ ! -s "$scratch/$name-port" ]; do sleep 0.05; done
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

hello() {  # name, port
  wrk -t1 -c50 -d"$duration" --latency "http://127.0.0.1:$2/" > "$scratch/$1-wrk"
  rps=$(awk '/^Requests\/sec/ { print $2 }' "$scratch/$1-wrk")
  lat=$(awk '/^ +(50|90|99)%/ { printf "p%s %s  ", $1, $2 }' "$scratch/$1-wrk" | tr -d '%')
  printf '%-6s hello-world %10.0f req/s   %s\n' "$1" "$rps" "$lat"
  eval "rps_$1=$rps"
}
hello vorn "$vorn_port"
hello socket "$socket_port"
hello floor "$floor_port"
hello nginx "$nginx_port"

transfer() {  # name, port
  bps=$(curl -s -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$2/big")
  printf '%-6s 1 GiB body  %10.0f MB/s\n' "$1" "$(echo "$bps / 1000000" | bc -l)"
  eval "bps_$1=$bps"
}
transfer vorn "$vorn_port"
transfer floor "$floor_port"
transfer nginx "$nginx_port"

printf 'ratio vorn/nginx: hello-world %.2f (goal 0.6; vorn socket ceiling %.2f), 1 GiB body %.2f (goal 0.8)\n' \
  "$(echo "$rps_vorn / $rps_nginx" | bc -l)" "$(echo "$rps_socket / $rps_nginx" | bc -l)" \
  "$(echo "$bps_vorn / $bps_nginx" | bc -l)"
