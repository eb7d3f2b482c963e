#!/bin/sh
# URL parsing: the native parser alone (C floor), the bare binding, and
# new URL(input, base) over the web platform table's valid rows repeated to
# 1,000,000 parses; URLSearchParams against querystring on a 1 MB query;
# legacy url.parse per second. One run:
#   bench/url/run.sh [build-dir]
set -e
out=${1:-out}
root=$(cd "$(dirname "$0")/../.." && pwd)
table=$(ls "$root"/out/deps/url-tables/usr/share/cargo/registry/url-*/tests/urltestdata.json | head -n 1)
[ -x "$out/vorn" ] && [ -x "$out/url_bench" ] || { echo "build $out first" >&2; exit 1; }
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
"$out/vorn" --expose-internals --no-warnings "$root/bench/url/bench.js" "$table" --dump "$rows"
"$out/url_bench" "$rows"
"$out/vorn" --expose-internals --no-warnings "$root/bench/url/bench.js" "$table"
echo "targets: new URL <= 2x the binding; URLSearchParams <= 1.5x querystring"
