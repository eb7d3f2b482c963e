#!/usr/bin/env bash
# vorn's HTTP/2 binding against real peers on 127.0.0.1, cleartext: nghttp,
# h2load and curl against a responder written on the binding, and a client
# on the binding against nghttpd --no-tls (settings, pings, GOAWAY, large
# bodies both ways, push promises, RST_STREAM, trailers).
# Usage: test-http2-peers.sh VORN FIXTURES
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
run() { timeout 60 "$vorn" --expose-internals --no-warnings "$@"; }

# ---- vorn serves ----
"$vorn" --expose-internals --no-warnings "$fixtures/responder.js" > "$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
base=http://127.0.0.1:$port

# Settings exchange: vorn's SETTINGS reaches nghttp and both sides ack.
out=$(nghttp -v "$base/small" 2>&1)
grep -q 'SETTINGS_MAX_CONCURRENT_STREAMS(0x03):1000' <<<"$out" || fail "server SETTINGS not seen"
[ "$(grep -c 'recv SETTINGS frame <length=0, flags=0x01' <<<"$out")" -ge 1 ] || fail "client SETTINGS not acknowledged"
grep -q '^ok$' <<<"$(nghttp "$base/small")" || fail "small body"

# Large bodies both ways, compared by sha256.
head -c 20000000 /dev/urandom > "$work/big"
want=$(sha256sum < "$work/big" | cut -d' ' -f1)
expect "upload via nghttp" "$(nghttp -d "$work/big" "$base/echo")" "20000000 $want"
expect "upload via curl" \
  "$(curl -s --http2-prior-knowledge --data-binary @"$work/big" "$base/echo")" "20000000 $want"
expect "download via nghttp" "$(nghttp "$base/bytes?n=30000000" | wc -c)" "30000000"
expect "download via curl" \
  "$(curl -s --http2-prior-knowledge "$base/bytes?n=30000000" | sha256sum | cut -d' ' -f1)" \
  "$(run -e 'const b=Buffer.allocUnsafe(3e7);for(let i=0;i<b.length;i++)b[i]=i%251;process.stdout.write(require("crypto").createHash("sha256").update(b).digest("hex"))')"
out=$(curl -sv --http2-prior-knowledge "$base/small" 2>&1)
grep -q '< HTTP/2 200' <<<"$out" || fail "curl did not speak HTTP/2"

# Push promise, trailers, RST_STREAM, GOAWAY.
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

# Pings from the peer are answered; many streams over few connections.
out=$(h2load -n 20000 -c 4 -m 50 "$base/small" 2>&1)
grep -q 'requests: 20000 total, 20000 started, 20000 done, 20000 succeeded' <<<"$out" ||
  fail "h2load: $(grep 'requests:' <<<"$out")"

# vorn's client against vorn's server: push and ping.
out=$(run "$fixtures/client.js" "$port" /push --ping)
grep -q '^pushed /pushed 11$' <<<"$out" || fail "client did not get the push: $out"
grep -q '^ping true true$' <<<"$out" || fail "client ping: $out"
expect "client upload" "$(run "$fixtures/client.js" "$port" /echo --upload "$work/big" | head -1 | cut -d' ' -f1)" "200"

# ---- nghttpd serves, vorn's client asks ----
mkdir "$work/docroot"
cp "$work/big" "$work/docroot/big"
printf ok > "$work/docroot/small"
start_nghttpd /small -d "$work/docroot" --push=/small=/big

expect "client download from nghttpd" "$(run "$fixtures/client.js" "$nport" /big)" "200 20000000 $want"
out=$(run "$fixtures/client.js" "$nport" /small --ping)
grep -q '^ping true true$' <<<"$out" || fail "ping to nghttpd: $out"
grep -q '^200 2 ' <<<"$out" || fail "small from nghttpd: $out"
grep -q '^pushed /big 20000000$' <<<"$out" || fail "push from nghttpd not received: $out"
expect "client 404 from nghttpd" "$(run "$fixtures/client.js" "$nport" /none | cut -d' ' -f1)" "404"

echo "http2 peers: ok"
