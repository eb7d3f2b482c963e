#!/bin/sh
# The CommonJS loader's cost: a tree of 2,000 small modules required once
# by vorn, beside its floor, js102 running the same sources concatenated
# into one script (concat.js), and the peer js102 reading, compiling and
# running each file as a function (shell.js), and vorn's bound (bound.js:
# the loader's own read and compile calls for each file and nothing else,
# what no loader in vorn can do without). Commands interleaved for
# `rounds` rounds; prints the median and range of the per-round ratios of
# wall time, whole and beyond each side's empty start-up:
#   bench/require/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-7}
vorn="$out/vorn"
[ -x "$vorn" ] || { echo "no $vorn: build first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
cc -O2 -o "$scratch/wall" "$here/../common/wall.c"
. "$here/../common/rounds.sh"

# 20 packages of 100 modules each; every module requires the next one of
# its package, and main.js requires each package.
"$vorn" "$here/make_tree.js" "$tree" 20 100

# Wall microseconds of one run (the first column of wall's output).
w() { "$scratch/wall" "$@" | cut -d' ' -f1; }
rounds_run "$rounds" "$scratch/r" \
  "w '$vorn' '$tree/main.js'" "w '$shell' '$tree/concat.js'" "w '$shell' '$tree/shell.js'" \
  "w '$vorn' -e 0" "w '$shell' -e 0" \
  "w '$vorn' --expose-internals --no-warnings '$here/bound.js' '$tree'"
# Columns 7-10: each side's time beyond its empty start-up.
awk '{ print $0, $1 - $4, $2 - $5, $3 - $5, $6 - $4 }' "$scratch/r" > "$scratch/net"
ms() { awk -v u="$(rounds_median "$scratch/net" "$1")" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
printf '%-34s %10s %10s %10s %10s\n' "require 2000 modules (median)" vorn floor peer bound
printf '%-34s %10s %10s %10s %10s\n' "wall" "$(ms 1)" "$(ms 2)" "$(ms 3)" "$(ms 6)"
printf '%-34s %10s %10s %10s %10s\n' "beyond empty start-up" "$(ms 7)" "$(ms 8)" "$(ms 9)" "$(ms 10)"
echo "floor: js102 concat.js (one script); peer: js102 shell.js (a file at a time)"
echo "bound: vorn bound.js (read and compile calls only, no loader)"
echo "vorn / floor, wall:                  $(rounds_ratio "$scratch/net" 1 2)  (target <= 1.5x)"
echo "vorn / floor, beyond start-up:       $(rounds_ratio "$scratch/net" 7 8)"
echo "vorn / peer, wall:                   $(rounds_ratio "$scratch/net" 1 3)"
echo "vorn / peer, beyond start-up:        $(rounds_ratio "$scratch/net" 7 9)"
echo "peer / floor, wall:                  $(rounds_ratio "$scratch/net" 3 2)"
echo "bound / floor, wall:                 $(rounds_ratio "$scratch/net" 6 2)"
echo "vorn / bound, beyond start-up:       $(rounds_ratio "$scratch/net" 7 10)"
