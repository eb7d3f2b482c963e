#!/bin/sh
# Event-loop dispatch: vorn beside its C floor (dispatch_floor, built with
# the project) and js102 doing the least script work that gives the same
# result, interleaved for `rounds` rounds; prints the median and range of
# the per-round ratios:
#   bench/dispatch/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-7}
vorn="$out/vorn"
floor="$out/dispatch_floor"
[ -x "$vorn" ] && [ -x "$floor" ] || { echo "build $vorn and $floor first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds_loop.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-28s %9s %9s %9s  %-20s %-20s %s\n' "1e6 callbacks (1e7 emits)" \
  "vorn ns" "C ns" "js102 ns" "vorn / C" "vorn / js102" "target"
# case, count, floor case, shell case, target
while read -r name count fcase scase target; do
  file="$scratch/$name"
  rounds_run "$rounds" "$file" \
    "'$vorn' '$here/dispatch.js' $name $count" \
    "'$floor' $fcase $count" \
    "'$shell' '$here/shell.js' $scase $count"
  printf '%-28s %9s %9s %9s  %-20s %-20s %s\n' "$name" \
    "$(rounds_median "$file" 1)" "$(rounds_median "$file" 2)" "$(rounds_median "$file" 3)" \
    "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" "$target"
done <<CASES
nexttick 1000000 queue queue <=5x_js102
immediate 1000000 immediate queue <=2x_C
timeout 1000000 timeout queue <=1x_C
emit 10000000 call call <=3x_js102
CASES
