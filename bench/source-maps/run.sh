#!/bin/sh
# Source maps, one run of each, timed inside one process:
#   bench/source-maps/run.sh [build directory]
#   - new SourceMap over a ~5 MB map of an esbuild bundle, against
#     libjs-source-map's consumer decoding the same map (target at most 1x);
#   - err.stack of a 20-frame error in the mapped bundle read 10,000 times
#     with source maps on, against off (target at most 3x).
# Needs esbuild and out/deps/source-map (tools/install-deps.sh).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$out/vorn" "$here/source_maps_bench.js" "$(cd "$here/../.." && pwd)/out/deps" "$work"
