#!/bin/sh
# ns per `await` in vorn beside js102 and js102 without async stacks,
# interleaved rounds; prints the median and range of the per-round ratios:
#   bench/engine/await.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-7}
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
need "$out/vorn"
scratch await
row='%-6s %8s %8s %12s  %-18s %s\n'
printf "$row" await "vorn ns" "js102 ns" "no-stacks ns" "vorn / js102" "vorn / no-stacks"
for kind in top deep two deep2; do
  file="$scratch/$kind"
  rounds_run "$rounds" "$file" \
    "'$out/vorn' '$here/await.js' $kind" \
    "'$shell' '$here/await.js' $kind" \
    "'$shell' --no-async-stacks '$here/await.js' $kind"
  printf "$row" "$kind" "$(rounds_median "$file" 1)" "$(rounds_median "$file" 2)" \
    "$(rounds_median "$file" 3)" "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)"
done
