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
. "$here/../common/rounds.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The last column, where there is one, is js102 making and draining objects
# of the shape the runtime's own have: the engine's share of the work.
row='%-10s %8s %8s %8s %10s  %-18s %-18s %-18s %s\n'
printf "$row" "1e6 calls" "vorn ns" "C ns" "js102 ns" "objects ns" \
  "vorn / C" "vorn / js102" "vorn / objects" "target"
# case, count, floor case, shell case, shell case with objects, target
while read -r name count fcase scase ocase target; do
  file="$scratch/$name"
  objects=
  [ "$ocase" = - ] || objects="'$shell' '$here/shell.js' $ocase $count"
  rounds_run "$rounds" "$file" \
    "'$vorn' '$here/dispatch.js' $name $count" \
    "'$floor' $fcase $count" \
    "'$shell' '$here/shell.js' $scase $count" \
    ${objects:+"$objects"}
  if [ -n "$objects" ]; then
    o_ns=$(rounds_median "$file" 4) o_ratio=$(rounds_ratio "$file" 1 4)
  else
    o_ns=- o_ratio=-
  fi
  printf "$row" "$name" \
    "$(rounds_median "$file" 1)" "$(rounds_median "$file" 2)" "$(rounds_median "$file" 3)" \
    "$o_ns" "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" "$o_ratio" "$target"
done <<CASES
nexttick 1000000 queue queue ticks <=5x_js102
immediate 1000000 immediate queue immediates <=2x_C
timeout 1000000 timeout queue - <=1x_C
emit 10000000 call call - <=3x_js102
await 100000 queue awaits - -
CASES
echo "(emit: 1e7 emits; C is an indirect call, js102 the listener called in a loop)"
echo "(await: 1e5 awaits in a timer with another due after it; C drains function pointers, js102 runs the same async function from its script)"
