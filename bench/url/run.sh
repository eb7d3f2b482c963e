#!/bin/sh
# URL parsing and form-encoded queries: vorn (bench.js, timed inside the
# process) beside the C floor (url_bench: the runtime's own URL parser on
# plain memory, and a plain C++ splitter and encoder for the query) and the
# peer each target names: the bare binding for new URL, querystring for
# URLSearchParams.
#   bench/url/run.sh [build-dir]
# new URL(input, base) over the web platform table's valid rows repeated to
# 200,000 parses; URLSearchParams against querystring on a 1 MB query;
# legacy url.parse, 200,000 parses. ROUNDS (default 7) interleaved rounds;
# each row gives the median and min-max of the per-round ratio (above 1:
# vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
root=$(cd "$here/../.." && pwd)
table=$(ls "$root"/out/deps/url-tables/usr/share/cargo/registry/url-*/tests/urltestdata.json | head -n 1)
need "$out/vorn" "$out/url_bench"
scratch url
rows="$scratch/rows"
"$out/vorn" --expose-internals --no-warnings "$here/bench.js" "$table" --dump "$rows"

v() { echo "'$out/vorn' --expose-internals --no-warnings '$here/bench.js' '$table' $1 2>/dev/null"; }
f() { echo "'$out/url_bench' '$rows' $1 2>/dev/null"; }

echo "$ROUNDS rounds"
compare "new URL(input, base) x 2e5" "<= 2x binding" "$(v url)" "$(f url)" binding "$(v binding)"
compare "new URLSearchParams(1 MB)" "<= 1.5x qs" "$(v usp-parse)" "$(f query-parse)" \
  qs "$(v qs-parse)"
compare "URLSearchParams toString" "<= 1.5x qs" "$(v usp-serialize)" "$(f query-serialize)" \
  qs "$(v qs-serialize)"
compare "url.parse x 2e5" "" "$(v legacy)" "$(f legacy)"
