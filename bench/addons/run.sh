#!/bin/sh
# Stable-interface costs:
#   bench/addons/run.sh [build directory] [calls] [items per thread]
# A vrapi_create_function add(a, b) against a FunctionTemplate one, 10
# million calls each; then items per second through a thread-safe function
# from four threads against tsfn_floor.c (a libuv async handle and a
# mutex-guarded queue in C).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
"$out/vorn" "$here/addons_bench.js" "$out/test/addons" "${2:-10000000}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -pthread -o "$scratch/tsfn_floor" "$here/tsfn_floor.c" -luv
items=${3:-1000000}
vorn_rate=$("$out/vorn" "$here/tsfn_bench.js" "$out/test/addons" "$items")
floor_rate=$("$scratch/tsfn_floor" "$items")
echo "thread-safe function $vorn_rate/s floor $floor_rate/s ratio" \
  "$(echo "$vorn_rate $floor_rate" | awk '{ printf "%.2f", $1 / $2 }')"
