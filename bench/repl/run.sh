#!/bin/sh
# The REPL's cost over pipes, in one run:
#   bench/repl/run.sh [build directory] [lines] [rounds]
# 1. `lines` expression lines (default 10,000) piped through `vorn -i`,
#    beside its floor: a script that runs the same lines with
#    vm.runInThisContext, inspects and writes each result (target: 1.5x).
# 2. `echo .exit | vorn -i` beside `vorn -e 0` (target: 1.5x).
# Rounds (default 5) alternate the programs; the median of each is printed
# with the ratio vorn / floor (lower is better).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
count=${2:-10000}
rounds=${3:-5}
vorn="$out/vorn"
[ -x "$vorn" ] || { echo "build first: no $vorn" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-repl-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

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

now() { date +%s.%N; }
seconds() {
  start=$(now)
  "$@" > /dev/null
  echo "$(now) - $start" | bc -l
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

: > "$scratch/t.repl"; : > "$scratch/t.floor"
: > "$scratch/t.exit"; : > "$scratch/t.e0"
i=0
while [ "$i" -lt "$rounds" ]; do
  seconds sh -c "VORN_REPL_HISTORY= '$vorn' -i < '$input'" >> "$scratch/t.repl"
  seconds "$vorn" "$here/floor.js" "$input" >> "$scratch/t.floor"
  seconds sh -c "echo .exit | VORN_REPL_HISTORY= '$vorn' -i" >> "$scratch/t.exit"
  seconds "$vorn" -e 0 >> "$scratch/t.e0"
  i=$((i + 1))
done

repl_s=$(median < "$scratch/t.repl")
floor_s=$(median < "$scratch/t.floor")
exit_s=$(median < "$scratch/t.exit")
e0_s=$(median < "$scratch/t.e0")
printf '%-46s %9s\n' "median of $rounds rounds" seconds
printf '%-46s %9.3f\n' "vorn -i < $count lines" "$repl_s"
printf '%-46s %9.3f\n' "floor: vm.runInThisContext + inspect + write" "$floor_s"
printf '%-46s %9.3f\n' "echo .exit | vorn -i" "$exit_s"
printf '%-46s %9.3f\n' "floor: vorn -e 0" "$e0_s"
printf 'lines: vorn / floor %.2f   start and exit: vorn / floor %.2f\n' \
  "$(echo "$repl_s / $floor_s" | bc -l)" "$(echo "$exit_s / $e0_s" | bc -l)"
