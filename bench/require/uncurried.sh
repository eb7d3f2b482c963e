#!/bin/sh
# Instructions a call of an uncurried built-in costs beside the same call
# as a method, in one tier of the engine: the main thread's instructions
# (callgrind) of uncurried.js with COUNT more calls, over COUNT:
#   bench/require/uncurried.sh [build-dir] [interp|blinterp|baseline|ion] [count]
# With "ion" the first calls are counted, so the figure is what cold code
# pays; the other tiers are forced, after 2,000 calls of warm-up.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
tier=${2:-baseline}
count=${3:-20000}
vorn="$out/vorn"
[ -x "$vorn" ] || { echo "no $vorn: build first" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is needed" >&2; exit 1; }
# The optimizing tier's helper thread barely runs under valgrind: compile
# on the main thread instead.
jit="JIT_OPTION_offthreadCompilation=false"
warm=2000
case $tier in
  interp) jit="$jit JIT_OPTION_baselineInterpreter=false JIT_OPTION_baselineJit=false JIT_OPTION_ion=false" ;;
  blinterp) jit="$jit JIT_OPTION_baselineJit=false JIT_OPTION_ion=false" ;;
  baseline) jit="$jit JIT_OPTION_ion=false" ;;
  ion) warm=0 ;;
  *) echo "unknown tier $tier" >&2; exit 1 ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# instructions CASE CALLS: the main thread's instructions of one run.
instructions() {
  env $jit valgrind --tool=callgrind --smc-check=all-non-file --separate-threads=yes \
    --callgrind-out-file="$scratch/cg" "$vorn" --expose-internals --no-warnings \
    "$here/uncurried.js" "$1" "$2" > /dev/null 2>&1
  awk '/^totals:/ { print $2 }' "$scratch/cg-01"
  rm -f "$scratch"/cg*
}
printf '%-18s %12s %12s   (%s, instructions a call)\n' call uncurried method "$tier"
for name in push slice startsWith indexOf getter; do
  a=$(instructions "$name" "$warm"); b=$(instructions "$name" $((warm + count)))
  c=$(instructions "${name}Method" "$warm"); d=$(instructions "${name}Method" $((warm + count)))
  printf '%-18s %12d %12d\n' "$name" $(( (b - a) / count )) $(( (d - c) / count ))
done
