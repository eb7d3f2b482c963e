#!/bin/sh
# An add-on method against a builtin binding method, 10 million calls each:
#   bench/addon/run.sh [build directory] [calls]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
"$out/vorn" --expose-internals "$here/addon_bench.js" \
  "$out/test/addons" "${2:-10000000}"
