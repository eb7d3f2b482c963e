#!/bin/sh
# HTTP/1 message parsing, 4096 pipelined messages to a buffer, parsed over
# and over for SECONDS (default 1) in each process: vorn's HTTPParser
# binding, as the http module drives it, beside the floor (httpparser_bench:
# orvex itself in C) and the peer, the same parser built for WebAssembly
# (the module the fetch client carries) run by vorn with its callbacks in
# script. Kinds: small GET requests, GET requests and responses with 20
# headers each:
#   bench/httpparser/run.sh [build-dir]
# ROUNDS (default 7) interleaved rounds; each row gives the median messages
# a second and the median and min-max of the per-round ratio floor / vorn
# and wasm / vorn (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
seconds=${SECONDS_PER_RUN:-1}
vorn="$out/vorn"
floor="$out/httpparser_bench"
module="$out/httpparser/wasm/orvex-simd.wasm"
need "$vorn" "$floor"
[ -f "$module" ] || { echo "no $module: build first" >&2; exit 1; }
scratch httpparser

echo "$ROUNDS rounds, messages/s"
FIGURE=rate
for kind in small requests responses; do
  "$floor" dump $kind > "$scratch/$kind"
  type=request
  [ $kind = requests ] || [ $kind = small ] || type=response
  compare "$kind ($(wc -c < "$scratch/$kind") B)" "" \
    "'$vorn' --expose-internals --no-warnings '$here/httpparser_bench.js' binding $type '$scratch/$kind' $seconds 2>/dev/null" \
    "'$floor' $kind $seconds 2>/dev/null" \
    wasm "'$vorn' '$here/httpparser_bench.js' wasm $type '$scratch/$kind' $seconds '$module' 2>/dev/null"
done
