#!/bin/sh
# The ES module loader's own cost, in interleaved rounds (ROUNDS, default
# 7, or the second argument):
#   bench/esm/run.sh [build-dir] [rounds]
# 1. A graph of 2,000 small modules loaded by `vorn main.mjs`, beside the
#    floor, the same module records driven by a minimal linker inside vorn
#    (floor.cjs: what any loader on this engine layer pays), and the peer,
#    the engine shell's own module loader on the same files
#    (`js102 -m main.mjs`). Each side's start-up with an empty module is
#    also shown subtracted. Target: vorn at most 2x the peer in wall time.
# 2. 10,000 import() of a loaded module, beside js102 doing the same
#    (shell_hits.mjs) and as many require() cache hits in vorn.
# Each row gives the median and min-max of the per-round ratio (above 1:
# vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
ROUNDS=${2:-${ROUNDS:-7}}
vorn="$out/vorn"
. "$here/../common/rounds.sh"
need "$vorn"
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
scratch esm
graph="$scratch/graph"
cc -O2 -o "$scratch/wall" "$here/../common/wall.c"

# 20 chains of 100 modules.
"$vorn" "$here/make_graph.mjs" "$graph" 20 100

# Wall microseconds of one run (the first column of wall's output).
w() { "$scratch/wall" "$@" | cut -d' ' -f1; }
rounds_run "$ROUNDS" "$scratch/r" \
  "w '$vorn' '$graph/main.mjs'" \
  "w '$vorn' --expose-internals --no-warnings '$here/floor.cjs' '$graph/main.mjs'" \
  "w '$shell' -m '$graph/main.mjs'" \
  "w '$vorn' '$graph/empty.mjs'" "w '$shell' -m '$graph/empty.mjs'"
# Columns 6-8: each side's time beyond its empty start-up.
awk '{ print $0, $1 - $4, $2 - $4, $3 - $5 }' "$scratch/r" > "$scratch/net"
ms() { awk -v u="$(rounds_median "$scratch/net" "$1")" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
echo "$ROUNDS rounds"
printf '%-34s %10s %10s %10s\n' "load 2000 modules (median)" vorn floor js102
printf '%-34s %10s %10s %10s\n' "wall" "$(ms 1)" "$(ms 2)" "$(ms 3)"
printf '%-34s %10s %10s %10s\n' "beyond empty start-up" "$(ms 6)" "$(ms 7)" "$(ms 8)"
echo "floor: vorn floor.cjs (the module records alone); peer: js102 -m main.mjs"
echo "vorn / js102, wall:                  $(rounds_ratio "$scratch/net" 1 3)  (target <= 2x)"
echo "vorn / js102, beyond start-up:       $(rounds_ratio "$scratch/net" 6 8)"
echo "vorn / floor, beyond start-up:       $(rounds_ratio "$scratch/net" 6 7)"
echo "floor / js102, wall:                 $(rounds_ratio "$scratch/net" 2 3)"

hits=10000
echo 'export const x = 1;' > "$scratch/m.mjs"
echo 'exports.x = 1;' > "$scratch/c.cjs"
compare "$hits x import() of a loaded module" "" \
  "'$vorn' '$here/import_hits.mjs' import '$scratch' $hits" \
  "ESM_HIT_MODULE='$scratch/m.mjs' ESM_HITS=$hits '$shell' -m '$here/shell_hits.mjs'" \
  require "'$vorn' '$here/import_hits.mjs' require '$scratch' $hits"
