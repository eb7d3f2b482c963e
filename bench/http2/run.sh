#!/bin/sh
# HTTP/2 server speed, binding half: h2load -n 200000 -c 10 -m 100 (N, C, M)
# against vorn's least responder on the http2 binding (responder.js), the C
# floor (floor.c: epoll and nghttp2, built here) and nghttpd --no-tls
# serving the same 2-byte body, in ROUNDS (default 7) interleaved rounds;
# prints the median requests per second and the median and min-max of the
# per-round ratios (each / vorn: above 1, vorn is slower):
#   bench/http2/run.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
n=${N:-200000}
c=${C:-10}
m=${M:-100}
for tool in h2load nghttpd cc; do
  command -v $tool > /dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$vorn" ] || { echo "run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-http2-bench.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cc -O2 -o "$scratch/floor" "$here/floor.c" -lnghttp2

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
start vorn "$vorn" --expose-internals --no-warnings "$here/responder.js"
start floor "$scratch/floor"
vorn_port=$(cat "$scratch/vorn-port")
floor_port=$(cat "$scratch/floor-port")

mkdir "$scratch/www"
printf ok > "$scratch/www/small"
nghttpd_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
nghttpd --no-tls -d "$scratch/www" "$nghttpd_port" > /dev/null 2>&1 &
pids="$pids $!"
sleep 0.3

. "$here/../common/rounds.sh"
FIGURE=rate
# load PORT: one h2load run; prints its requests per second.
load() {
  h2load -n "$n" -c "$c" -m "$m" "http://127.0.0.1:$1/small" |
    awk '/^requests:/ { if ($8 + 0 != '"$n"') { print "h2load: " $0 > "/dev/stderr"; exit 1 } }
         /^finished in/ { sub(/,/, "", $4); v = $4 } END { print v }'
}
compare "h2load -n $n -c $c -m $m, req/s" ">= 0.7x nghttpd (<= 1.43x)" \
  "load $vorn_port" "load $floor_port" nghttpd "load $nghttpd_port"
uptime
