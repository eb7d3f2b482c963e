#!/bin/sh
# ns per stack capture in vorn beside js102 (errors.js), `new Error()` and
# Error.captureStackTrace(obj, fn) at three depths, from plain code and
# under a chain of ten awaiting async functions; interleaved rounds, the
# median and range of the per-round ratios:
#   bench/engine/errors.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-5}
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
need "$out/vorn"
scratch errors
row='%-8s %5s %-6s %9s %9s  %s\n'
printf "$row" what depth mode "vorn ns" "js102 ns" "vorn / js102"
for kind in error capture; do
  for depth in 1 10 50; do
    for mode in sync await; do
      file="$scratch/$kind-$depth-$mode"
      rounds_run "$rounds" "$file" \
        "'$out/vorn' '$here/errors.js' $kind $depth $mode" \
        "'$shell' '$here/errors.js' $kind $depth $mode"
      printf "$row" "$kind" "$depth" "$mode" "$(rounds_median "$file" 1)" \
        "$(rounds_median "$file" 2)" "$(rounds_ratio "$file" 1 2)"
    done
  done
done
