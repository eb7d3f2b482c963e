#!/usr/bin/env bash
# vorn's HTTP/1 server and client against real peers on 127.0.0.1: curl
# (keep-alive, chunked upload, 100-continue, HTTP/1.0, 1 GiB both ways), raw
# malformed requests through socat, wrk, and nginx as reverse proxy (upstream
# keep-alive) and as origin of vorn's client.
# Usage: test-http-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/http
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { # name, got, wanted
  [ "$2" = "$3" ] || fail "$1: got [$2], wanted [$3]"
}

"$vorn" "$fixtures/peer-server.js" > "$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
base=http://127.0.0.1:$port

# Keep-alive: two requests, one connection.
out=$(curl -sv "$base/a" "$base/b" 2>&1)
grep -q 'Re-using existing connection' <<<"$out" || fail "curl did not reuse the connection"
grep -q '^hello GET /b$' <<<"$out" || fail "second response missing"
expect "connections after keep-alive" "$(curl -s "$base/stats")" "2 3"

# HTTP/1.0 without keep-alive: the server closes.
out=$(curl -s -0 -i "$base/old")
grep -q $'^Connection: close\r$' <<<"$out" || fail "HTTP/1.0 response kept the connection"

# Bodies of 1 GiB, both framings up, Content-Length down; compared by sha256.
head -c "${HTTP_PEERS_BIG:-1073741824}" /dev/urandom > "$work/big"
want=$(sha256sum < "$work/big" | cut -d' ' -f1)
got=$(curl -s "$base/file?path=$work/big" | sha256sum | cut -d' ' -f1)
expect "1 GiB download" "$got" "$want"
expect "1 GiB upload (Content-Length)" \
  "$(curl -s -T "$work/big" -H 'Expect:' -X POST "$base/upload?path=$work/up1")" "$(stat -c %s "$work/big")"
expect "upload 1 sha256" "$(sha256sum < "$work/up1" | cut -d' ' -f1)" "$want"
rm -f "$work/up1"
expect "1 GiB upload (chunked)" \
  "$(curl -s -T - -H 'Transfer-Encoding: chunked' -X POST "$base/upload?path=$work/up2" < "$work/big")" "$(stat -c %s "$work/big")"
expect "upload 2 sha256" "$(sha256sum < "$work/up2" | cut -d' ' -f1)" "$want"
rm -f "$work/up2"

# Expect: 100-continue is answered before the body is sent.
head -c 100000 /dev/urandom > "$work/small"
out=$(curl -sv -H 'Expect: 100-continue' --data-binary @"$work/small" "$base/upload?path=$work/up3" 2>&1)
grep -q '< HTTP/1.1 100 Continue' <<<"$out" || fail "no 100 Continue"
grep -q '^100000$' <<<"$out" || fail "100-continue body lost"

# Malformed and smuggling requests written raw get the canned 400.
for req in 'GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n' \
           'POST /upload?path=/dev/null HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1x\r\na\r\n0\r\n\r\n' \
           'GET / HTTP/1.1\r\nHost: a\rX: y\r\n\r\n' \
           'GET / HTTP/1.1\r\nHost: a\r\nX: y\r\n z\r\n\r\n' \
           'GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab'; do
  got=$(printf "$req" | socat -t 2 - TCP:127.0.0.1:"$port" | head -1 | tr -d '\r')
  expect "raw $req" "$got" "HTTP/1.1 400 Bad Request"
done

# wrk: every answer a 200, no socket errors.
out=$(wrk -t1 -c20 -d1s "$base/" 2>&1)
grep -q 'Socket errors' <<<"$out" && fail "wrk socket errors: $out"
grep -q 'Non-2xx' <<<"$out" && fail "wrk non-2xx answers: $out"

# nginx in front of vorn with upstream keep-alive, and as origin of vorn's
# client.
mkdir -p "$work/nginx" "$work/www"
# nginx workers run as another user.
chmod 755 "$work" "$work/www"
printf 'static body\n' > "$work/www/s.txt"
# A port the system just handed out and took back.
nginx_port=$("$vorn" -e "const s = require('net').createServer().listen(0, '127.0.0.1',
  () => { console.log(s.address().port); s.close(); });")
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  upstream vorn { server 127.0.0.1:$port; keepalive 4; }
  server {
    listen 127.0.0.1:$nginx_port;
    location /proxy/ {
      proxy_pass http://vorn/;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
    location /static/ { alias $work/www/; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 50); do curl -s "http://127.0.0.1:$nginx_port/static/s.txt" > /dev/null && break; sleep 0.1; done

before=$(curl -s "$base/stats" | cut -d' ' -f1)
for i in 1 2 3 4 5; do
  expect "proxied $i" "$(curl -s "http://127.0.0.1:$nginx_port/proxy/p$i")" "hello GET /p$i"
done
after=$(curl -s "$base/stats" | cut -d' ' -f1)
# curl's own /stats connections: 2; nginx reuses one upstream connection.
[ $((after - before)) -le 3 ] || fail "nginx opened $((after - before - 1)) upstream connections"

out=$("$vorn" "$fixtures/client-fetch.js" "$nginx_port" /static/s.txt /static/s.txt /static/none)
expect "client from nginx" "$out" $'200 12 false\n200 12 true\n404 153 true'

# vorn's client with the big body: from nginx, and up to vorn's server in
# both framings.
size=$(stat -c %s "$work/big")
mv "$work/big" "$work/www/big"
out=$("$vorn" "$fixtures/client-fetch.js" "$nginx_port" "/static/big>$work/down")
expect "client download" "$out" "200 $size false"
expect "client download sha256" "$(sha256sum < "$work/down" | cut -d' ' -f1)" "$want"
rm -f "$work/down"
out=$("$vorn" "$fixtures/client-fetch.js" "$port" "/upload?path=$work/up4<$work/www/big" \
      "/upload?path=$work/up5<<$work/www/big")
expect "client uploads" "$out" "200 $(( ${#size} + 1 )) false
200 $(( ${#size} + 1 )) true"
expect "client upload sha256 (Content-Length)" "$(sha256sum < "$work/up4" | cut -d' ' -f1)" "$want"
expect "client upload sha256 (chunked)" "$(sha256sum < "$work/up5" | cut -d' ' -f1)" "$want"

echo PASS
