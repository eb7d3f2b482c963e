#!/bin/sh
# Heap snapshots: vorn's snapshot of a heap of 1e6 small objects beside a
# full collection of the same heap in the same build (the target: at most
# 15x), the C floor (heap_floor: the least walk and JSON of that many
# objects) and js102's full collection of the same heap, interleaved for
# `rounds` rounds; prints medians and the range of the per-round ratios:
#   bench/heap/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-5}
vorn="$out/vorn"
floor="$out/heap_floor"
[ -x "$vorn" ] && [ -x "$floor" ] || { echo "build $vorn and $floor first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

count=1000000
file="$scratch/rounds"
rounds_run "$rounds" "$file" \
  "'$vorn' --expose-gc '$here/heap.js' snapshot $count" \
  "'$vorn' --expose-gc '$here/heap.js' gc $count" \
  "'$floor' $count" \
  "'$shell' '$here/shell.js' $count"
row='%-9s %10s %8s %8s %10s  %-18s %-18s %s\n'
printf "$row" "1e6 objs" "snapshot ms" "gc ms" "C ms" "js102 gc ms" \
  "snapshot / gc" "snapshot / C" "target"
printf "$row" "" \
  "$(rounds_median "$file" 1)" "$(rounds_median "$file" 2)" \
  "$(rounds_median "$file" 3)" "$(rounds_median "$file" 4)" \
  "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" "<=15x_gc"
