#!/usr/bin/env bash
# Bodies of 1 GiB through the http2 module on 127.0.0.1, checked by sha256:
# an upload from vorn's client to a vorn server, downloads by curl from it
# by respondWithFile and by stream writes, and a download by vorn's client
# from nghttpd --no-tls.
# Usage: test-http2-gib.sh VORN FIXTURES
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
size=$((1 << 30))

mkdir "$work/docroot"
head -c "$size" /dev/urandom > "$work/docroot/big"
big=$work/docroot/big
want=$(sha256sum < "$big" | cut -d' ' -f1)

"$vorn" --no-warnings "$fixtures/module-server.js" > "$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
base=http://127.0.0.1:$(cat "$work/port")

start_nghttpd /none -d "$work/docroot"

# The transfers run side by side, each writing what it got to a file of
# its own: one after the other they take minutes on a loaded machine.
client() { timeout 250 "$vorn" --no-warnings "$fixtures/module-client.js" "$@"; }
digest() { sha256sum | cut -d' ' -f1; }
transfers=()
curl -s --http2-prior-knowledge "$base/file?p=$big" | digest > "$work/file" & transfers+=($!)
curl -s --http2-prior-knowledge "$base/stream?p=$big" | digest > "$work/stream" & transfers+=($!)
client "$base/echo" --upload "$big" > "$work/up-vorn" & transfers+=($!)
client "http://127.0.0.1:$nport/big" > "$work/down-nghttpd" & transfers+=($!)
for t in "${transfers[@]}"; do wait "$t" || true; done

expect "respondWithFile" "$(cat "$work/file")" "$want"
expect "stream writes" "$(cat "$work/stream")" "$want"
# The echo answer is "<size> <sha256>\n", checked through its own digest.
expect "upload from vorn's client" "$(cat "$work/up-vorn")" \
  "200 $(( ${#size} + 66 )) $(printf '%s %s\n' "$size" "$want" | digest)"
expect "download by vorn's client from nghttpd" "$(cat "$work/down-nghttpd")" \
  "200 $size $want"

echo "http2 1 GiB bodies: ok"
