#!/bin/sh
# The REPL's cost over pipes, in one run:
#   bench/repl/run.sh [build directory] [lines] [rounds]
# 1. `lines` expression lines (default 10,000) piped through `vorn -i`,
#    beside its floor, a script that runs the same lines with
#    vm.runInThisContext, inspects and writes each result (floor.js: the
#    work is the engine's, so no C program can stand for it), and the
#    engine shell's own REPL, `js102 -i`, reading the same lines (target:
#    1.5x the floor).
# 2. `echo .exit | vorn -i` beside `vorn -e 0` and js102's REPL told to
#    quit (target: 1.5x the floor).
# Each a whole process, wall time; `rounds` (default 7, or ROUNDS)
# interleaved rounds; each row gives the median and min-max of the
# per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
count=${2:-10000}
ROUNDS=${3:-${ROUNDS:-7}}
vorn="$out/vorn"
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
need "$vorn"
scratch repl

input="$scratch/lines.js"
# A mix of numbers, strings, arrays and objects to inspect.
awk -v n="$count" 'BEGIN {
  for (i = 1; i <= n; i++) {
    m = i % 4
    if (m == 0) printf "%d * 3 + %d\n", i, i % 7
    else if (m == 1) printf "\"item \" + %d\n", i
    else if (m == 2) printf "[%d, %d, %d].map((x) => x * 2)\n", i, i + 1, i + 2
    else printf "({ id: %d, name: \"n%d\", tags: [\"a\", \"b\"] })\n", i, i
  }
}' > "$input"

# Both sides print the same results; the REPL adds its welcome and a last
# prompt.
VORN_REPL_HISTORY= "$vorn" -i < "$input" > "$scratch/repl.out"
"$vorn" "$here/floor.js" "$input" > "$scratch/floor.out"
tail -n +3 "$scratch/repl.out" | sed '$d' > "$scratch/repl.cut"
tail -n 1 "$scratch/repl.out" | grep -qx '> ' ||
  { echo "the REPL output does not end with its prompt" >&2; exit 1; }
cmp -s "$scratch/repl.cut" "$scratch/floor.out" ||
  { echo "the REPL and its floor printed different results" >&2;
    diff "$scratch/repl.cut" "$scratch/floor.out" | head >&2; exit 1; }

echo "$ROUNDS rounds"
compare "vorn -i < $count lines" "<= 1.5x floor" \
  "wall sh -c \"VORN_REPL_HISTORY= '$vorn' -i < '$input'\"" \
  "wall '$vorn' '$here/floor.js' '$input'" \
  js102 "wall sh -c \"'$shell' -i < '$input'\""
compare "echo .exit | vorn -i" "<= 1.5x floor" \
  "wall sh -c \"echo .exit | VORN_REPL_HISTORY= '$vorn' -i\"" \
  "wall '$vorn' -e 0" \
  js102 "wall sh -c \"echo quit\\(\\) | '$shell' -i\""
