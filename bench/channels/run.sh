#!/bin/sh
# Diagnostics channels: publishing to nobody, beside an empty method call in
# vorn itself, the C floor (channels_floor, built with the project) and
# js102 calling the same empty method, interleaved for `rounds` rounds;
# prints the median and range of the per-round ratios:
#   bench/channels/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-7}
vorn="$out/vorn"
floor="$out/channels_floor"
[ -x "$vorn" ] && [ -x "$floor" ] || { echo "build $vorn and $floor first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

count=100000000
row='%-9s %8s %8s %8s %8s  %-18s %-18s %-18s %s\n'
printf "$row" "1e8 calls" "vorn ns" "call ns" "C ns" "js102 ns" \
  "vorn / call" "vorn / C" "vorn / js102" "target"
for name in publish guarded; do
  file="$scratch/$name"
  rounds_run "$rounds" "$file" \
    "'$vorn' '$here/channels.js' $name $count" \
    "'$vorn' '$here/channels.js' call $count" \
    "'$floor' $count" \
    "'$shell' '$here/shell.js' $count"
  printf "$row" "$name" \
    "$(rounds_median "$file" 1 %.2f)" "$(rounds_median "$file" 2 %.2f)" \
    "$(rounds_median "$file" 3 %.2f)" "$(rounds_median "$file" 4 %.2f)" \
    "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" \
    "$(rounds_ratio "$file" 1 4)" "<=1.5x_call"
done
echo "(call: an empty function called from vorn with the same argument)"
