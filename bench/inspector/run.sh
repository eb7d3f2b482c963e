#!/bin/sh
# The inspector's cost on compute-bound script: compute.js without a
# session, with a session that enabled Runtime and Debugger (target: at
# most 1.2x) and with one breakpoint in a function never called (target:
# at most 1.3x); beside them the C floor of the same recursion and js102
# running it with and without a Debugger watching. Interleaved rounds:
#   bench/inspector/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-7}
bench="$out/inspector_bench"
floor="$out/inspector_floor"
[ -x "$bench" ] && [ -x "$floor" ] || { echo "build $bench and $floor first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
. "$here/../common/rounds.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

file="$scratch/rounds"
rounds_run "$rounds" "$file" \
  "'$bench' plain '$here/compute.js'" \
  "'$bench' session '$here/compute.js'" \
  "'$bench' breakpoint '$here/compute.js'" \
  "'$floor'" \
  "'$shell' '$here/shell.js' '$here/compute.js'" \
  "'$shell' '$here/shell.js' '$here/compute.js' debugger"
row='%-12s %10s %10s %12s %8s %9s %12s  %-18s %-18s %s\n'
printf "$row" "fib(32)" "plain s" "session s" "breakpoint s" "C s" "js102 s" "js102+dbg s" \
  "session / plain" "breakpoint / plain" "target"
printf "$row" "" \
  "$(rounds_median "$file" 1 %.4f)" "$(rounds_median "$file" 2 %.4f)" \
  "$(rounds_median "$file" 3 %.4f)" "$(rounds_median "$file" 4 %.4f)" \
  "$(rounds_median "$file" 5 %.4f)" "$(rounds_median "$file" 6 %.4f)" \
  "$(rounds_ratio "$file" 2 1)" "$(rounds_ratio "$file" 3 1)" "<=1.2x, <=1.3x"
