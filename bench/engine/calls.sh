#!/bin/sh
# Instructions per crossing between native code and script, counted by
# callgrind in out/calls_bench: the layer's call beside SpiderMonkey's own
# API doing the same (the floor; the engine shell calls its natives that
# way too, so it is also the peer). Each figure is the difference of two
# runs (N1 and N2 operations) divided by N2 - N1, so start-up cancels out:
#   bench/engine/calls.sh [build directory]
set -e
out=${1:-out}
bench="$out/calls_bench"
n1=${N1:-20000}
n2=${N2:-220000}
command -v valgrind > /dev/null || { echo "calls.sh: valgrind is needed" >&2; exit 1; }
[ -x "$bench" ] || { echo "calls.sh: no $bench (give the build directory)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-calls.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

count() {
  valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.out" \
    "$bench" "$1" "$2" 2>&1 | awk '/Collected :/ { print $NF }'
}
per_op() {
  a=$(count "$1" "$n1")
  b=$(count "$1" "$n2")
  echo "$a $b" | awk -v d=$((n2 - n1)) '{ printf "%.0f", ($2 - $1) / d }'
}
row() {
  layer=$(per_op "$2")
  floor=$(per_op "$3")
  printf '%-44s %8s %8s %7s\n' "$1" "$layer" "$floor" \
    "$(echo "$layer $floor" | awk '{ printf "%.2fx", $1 / $2 }')"
}
printf '%-44s %8s %8s %7s\n' "instructions per operation" layer floor ratio
row "native -> script, kAuto policy (Function::Call)" call bare-call
row "native -> script, explicit checkpoints" call-explicit bare-call
row "script -> native (FunctionTemplate)" native bare-native
row "script -> native, method with a signature" method bare-native
echo "floor: SpiderMonkey's JS::Call and a bare JSNative in the same process"
