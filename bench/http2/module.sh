#!/bin/sh
# HTTP/2 server speed, module half, in ROUNDS (default 3) interleaved rounds:
#  - hello world: h2load -n 200000 -c 10 -m 100 (N, C, M) against an
#    http2.createServer answering "ok", beside the C floor (floor.c, the
#    same answer from one nghttp2 session per connection) and nghttpd
#    --no-tls serving the same 2-byte file; requests per second;
#  - a file of SIZE_MB (default 1024) MiB: respondWithFile against nghttpd
#    serving it (nghttpd, a C server reading the file as it sends, is the
#    floor here too), one download by curl --http2-prior-knowledge; MB/s.
# Prints the medians and the median and min-max of the per-round ratios
# (above 1: vorn is slower).
#   bench/http2/module.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
n=${N:-200000}
c=${C:-10}
m=${M:-100}
ROUNDS=${ROUNDS:-3}
size=${SIZE_MB:-1024}
for tool in h2load nghttpd curl cc; do
  command -v $tool > /dev/null || { echo "module.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$vorn" ] || { echo "module.sh: no $vorn (give the build directory)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-http2-module-bench.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cc -O2 -o "$scratch/floor" "$here/floor.c" -lnghttp2
mkdir "$scratch/www"
printf ok > "$scratch/www/small"
head -c $((size * 1048576)) /dev/zero > "$scratch/www/big"

cat > "$scratch/server.js" <<'JS'
const http2 = require('http2');
const file = process.argv[2];
const server = http2.createServer();
server.on('stream', (stream, headers) => {
  if (headers[':path'] === '/big') return stream.respondWithFile(file);
  stream.respond({ ':status': 200 });
  stream.end('ok');
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
JS
start() {  # name, command...: runs it, waits for the port it prints
  name=$1
  shift
  "$@" > "$scratch/$name-port" &
  pids="$pids $!"
  while [ ! -s "$scratch/$name-port" ]; do
    kill -0 "$!" 2> /dev/null || { echo "module.sh: the $name server died" >&2; exit 1; }
    sleep 0.05
  done
}
start vorn "$vorn" "$scratch/server.js" "$scratch/www/big"
start floor "$scratch/floor"
vport=$(cat "$scratch/vorn-port")
fport=$(cat "$scratch/floor-port")
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
nghttpd --no-tls -d "$scratch/www" "$nport" > /dev/null 2>&1 &
pids="$pids $!"
sleep 0.3

. "$here/../common/rounds.sh"
FIGURE=rate
rate() {
  h2load -n "$n" -c "$c" -m "$m" "http://127.0.0.1:$1/small" |
    awk '/^requests:/ { if ($8 + 0 != '"$n"') { print "h2load: " $0 > "/dev/stderr"; exit 1 } }
         /^finished in/ { sub(/,/, "", $4); v = $4 } END { print v }'
}
mbps() {
  curl -s --http2-prior-knowledge -o /dev/null -w '%{size_download} %{time_total}\n' \
    "http://127.0.0.1:$1/big" |
    awk '{ if ($1 != '"$((size * 1048576))"') { print "curl: got " $1 > "/dev/stderr"; exit 1 }
           printf "%.0f\n", $1 / $2 / 1e6 }'
}
compare "h2load -n $n -c $c -m $m, req/s" ">= 0.5x nghttpd (<= 2.00x)" \
  "rate $vport" "rate $fport" nghttpd "rate $nport"
compare "respondWithFile $size MiB, MB/s" ">= 0.8x nghttpd (<= 1.25x)" \
  "mbps $vport" "mbps $nport" nghttpd "mbps $nport"
uptime
