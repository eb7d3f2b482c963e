#!/bin/sh
# perf_hooks: vorn beside its C floor (perf_floor, built with the project)
# and js102 doing the least script work of each operation, and beside the
# in-run base the targets name, interleaved for `rounds` rounds; prints the
# median and range of the per-round ratios:
#   bench/perf/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-7}
vorn="$out/vorn"
floor="$out/perf_floor"
[ -x "$vorn" ] && [ -x "$floor" ] || { echo "build $vorn and $floor first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# "vorn / base" is the in-run ratio of the target: the case's time over its
# base's time in the same round, so above 1 means slower than the base.
row='%-10s %8s %8s %8s %8s  %-18s %-18s %-18s %s\n'
printf "$row" "case" "vorn ns" "base ns" "C ns" "js102 ns" \
  "vorn / base" "vorn / C" "vorn / js102" "target"
# case, vorn base case, count, floor case, shell case, target
while read -r name base count fcase scase target; do
  file="$scratch/$name"
  rounds_run "$rounds" "$file" \
    "'$vorn' '$here/perf.js' $name $count" \
    "'$vorn' '$here/perf.js' $base $count" \
    "'$floor' $fcase $count" \
    "'$shell' '$here/shell.js' $scase $count"
  printf "$row" "$name" \
    "$(rounds_median "$file" 1 %.2f)" "$(rounds_median "$file" 2 %.2f)" \
    "$(rounds_median "$file" 3 %.2f)" "$(rounds_median "$file" 4 %.2f)" \
    "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" \
    "$(rounds_ratio "$file" 1 4)" "$target"
done <<CASES
now datenow 10000000 clock now <=1.25x_Date.now
record int32 10000000 record record <=2x_Int32Array
timerify plain 10000000 call call <=2x_plain
CASES
echo "(now: performance.now() against Date.now(); record: createHistogram().record(v) against counting into an Int32Array; timerify: a timerify'd empty function without observers against the plain call)"
