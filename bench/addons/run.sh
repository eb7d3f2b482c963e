#!/bin/sh
# A stable-interface function against a FunctionTemplate one, 10 million
# calls each:  bench/addons/run.sh [build directory] [calls]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
"$out/vorn" "$here/addons_bench.js" "$out/test/addons" "${2:-10000000}"
