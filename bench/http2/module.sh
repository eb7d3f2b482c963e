#!/bin/sh
# HTTP/2 server speed, module half, in ROUNDS (default 3) interleaved rounds:
#  - hello world: h2load -n 200000 -c 10 -m 100 (N, C, M) against an
#    http2.createServer answering "ok" and nghttpd --no-tls serving the same
#    2-byte file; requests per second;
#  - a file of SIZE_MB (default 1024) MiB: respondWithFile against nghttpd
#    serving it, one download by curl --http2-prior-knowledge; MB/s.
#   bench/http2/module.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
n=${N:-200000}
c=${C:-10}
m=${M:-100}
rounds=${ROUNDS:-3}
size=${SIZE_MB:-1024}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-http2-module-bench.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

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
"$vorn" "$scratch/server.js" "$scratch/www/big" > "$scratch/port" &
pids="$pids $!"
while [ ! -s "$scratch/port" ]; do sleep 0.05; done
vport=$(cat "$scratch/port")
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
nghttpd --no-tls -d "$scratch/www" "$nport" > /dev/null 2>&1 &
pids="$pids $!"
sleep 0.3

rate() {
  h2load -n "$n" -c "$c" -m "$m" "http://127.0.0.1:$1/small" |
    awk '/^finished in/ { sub(/,/, "", $4); print $4 }'
}
mbps() {
  curl -s --http2-prior-knowledge -o /dev/null -w '%{size_download} %{time_total}\n' \
    "http://127.0.0.1:$1/big" | awk '{ printf "%.0f\n", $1 / $2 / 1e6 }'
}
for r in $(seq "$rounds"); do
  echo "round $r: hello vorn $(rate "$vport") nghttpd $(rate "$nport") req/s;" \
       "file vorn $(mbps "$vport") nghttpd $(mbps "$nport") MB/s"
done
