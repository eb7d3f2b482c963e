#!/usr/bin/env bash
# The http2 module against real peers on 127.0.0.1, cleartext (h2c): nghttp,
# h2load and curl against a server made with http2.createServer, and a
# client made with http2.connect against nghttpd --no-tls (settings, pings,
# GOAWAY, large bodies both ways, files, push promises, RST_STREAM,
# trailers, the compatibility API).
# Usage: test-http2-module-peers.sh VORN FIXTURES
set -euo pipefail
. "$(dirname "$0")/nghttpd.sh"

vorn=$1
fixtures=$2/http2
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
run() { timeout 120 "$vorn" --no-warnings "$@"; }

# ---- vorn serves ----
"$vorn" --no-warnings "$fixtures/module-server.js" > "$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
base=http://127.0.0.1:$port

out=$(nghttp -v "$base/small" 2>&1)
grep -q 'SETTINGS_MAX_CONCURRENT_STREAMS(0x03):1000' <<<"$out" || fail "server SETTINGS not seen"
grep -q 'recv SETTINGS frame <length=0, flags=0x01' <<<"$out" || fail "client SETTINGS not acknowledged"
grep -q 'recv (stream_id=[0-9]*) :status: 200' <<<"$out" || fail "no :status 200"
grep -q 'recv (stream_id=[0-9]*) date: ' <<<"$out" || fail "no date header"
expect "small via curl" "$(curl -s --http2-prior-knowledge "$base/small")" "ok"
grep -q '< HTTP/2 200' <<<"$(curl -sv --http2-prior-knowledge "$base/small" 2>&1)" ||
  fail "curl did not speak HTTP/2"

head -c 40000000 /dev/urandom > "$work/big"
want=$(sha256sum < "$work/big" | cut -d' ' -f1)
expect "upload via nghttp" "$(nghttp -d "$work/big" "$base/echo")" "40000000 $want"
expect "upload via curl" \
  "$(curl -s --http2-prior-knowledge --data-binary @"$work/big" "$base/echo")" "40000000 $want"
expect "respondWithFile via curl" \
  "$(curl -s --http2-prior-knowledge "$base/file?p=$work/big" | sha256sum | cut -d' ' -f1)" "$want"
# Windows of 16 KiB: the file is read no faster than the peer takes it.
expect "respondWithFile via nghttp, small windows" \
  "$(nghttp -w 14 -W 14 "$base/file?p=$work/big" | sha256sum | cut -d' ' -f1)" "$want"
out=$(curl -s -D - -o /dev/null --http2-prior-knowledge "$base/file?p=$work/big")
grep -qi 'content-length: 40000000' <<<"$out" || fail "file content-length: $out"

out=$(nghttp -v "$base/push" 2>&1)
grep -q 'recv PUSH_PROMISE frame' <<<"$out" || fail "no PUSH_PROMISE"
grep -q 'recv (stream_id=[0-9]*) :path: /pushed' <<<"$out" || fail "pushed path missing"
out=$(nghttp -v "$base/trailers" 2>&1)
grep -q 'recv (stream_id=[0-9]*) x-checksum: done' <<<"$out" || fail "trailer missing"
out=$(nghttp -v "$base/rst" 2>&1 || true)
grep -q 'recv RST_STREAM frame' <<<"$out" || fail "no RST_STREAM"
grep -q 'error_code=CANCEL' <<<"$out" || fail "RST_STREAM code not CANCEL"
out=$(nghttp -v "$base/goaway" 2>&1 || true)
grep -q 'recv GOAWAY frame' <<<"$out" || fail "no GOAWAY"

out=$(h2load -n 20000 -c 4 -m 50 "$base/small" 2>&1)
grep -q 'requests: 20000 total, 20000 started, 20000 done, 20000 succeeded' <<<"$out" ||
  fail "h2load: $(grep 'requests:' <<<"$out")"
"$vorn" --no-warnings "$fixtures/module-server.js" 0 --compat > "$work/cport" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/cport" ] && break; sleep 0.1; done
cbase=http://127.0.0.1:$(cat "$work/cport")
expect "compat via curl" "$(curl -s --http2-prior-knowledge "$cbase/hello?x=1")" "/hello?x=1"
out=$(nghttp -v "$cbase/a" 2>&1)
grep -q 'recv (stream_id=[0-9]*) content-type: text/plain' <<<"$out" || fail "compat header"
# Many concurrent streams on each connection, past the server's stream
# limit in all: answered streams must stop counting as open at once.
out=$(h2load -n 20000 -c 4 -m 100 "$cbase/x" 2>&1)
grep -q 'requests: 20000 total, 20000 started, 20000 done, 20000 succeeded' <<<"$out" ||
  fail "h2load compat: $(grep 'requests:' <<<"$out")"

# vorn's client against vorn's server.
out=$(run "$fixtures/module-client.js" "$base/push" --ping)
grep -q '^pushed /pushed 11$' <<<"$out" || fail "client did not get the push: $out"
grep -q '^ping true true$' <<<"$out" || fail "client ping: $out"
# The answer is "40000000 <sha256>\n": 74 bytes, with the digest checked by
# its own sha256.
expect "client upload" \
  "$(run "$fixtures/module-client.js" "$base/echo" --upload "$work/big")" \
  "200 74 $(printf '40000000 %s\n' "$want" | sha256sum | cut -d' ' -f1)"

# ---- nghttpd serves, vorn's client asks ----
mkdir "$work/docroot"
cp "$work/big" "$work/docroot/big"
printf ok > "$work/docroot/small"
start_nghttpd /small -d "$work/docroot" --push=/small=/big
nbase=http://127.0.0.1:$nport
expect "download from nghttpd" "$(run "$fixtures/module-client.js" "$nbase/big")" "200 40000000 $want"
out=$(run "$fixtures/module-client.js" "$nbase/small" --ping)
grep -q '^ping true true$' <<<"$out" || fail "ping to nghttpd: $out"
grep -q '^200 2 ' <<<"$out" || fail "small from nghttpd: $out"
grep -q '^pushed /big 40000000$' <<<"$out" || fail "push from nghttpd not received: $out"
expect "404 from nghttpd" "$(run "$fixtures/module-client.js" "$nbase/none" | cut -d' ' -f1)" "404"

echo "http2 module peers: ok"
