#!/bin/sh
# Promise-heavy loops (bench/promises/promises.js: an await loop, a .then
# chain, for await over an async generator and over a plain async
# iterator, new Promise in a loop), each timed inside the process, in vorn
# beside its floor, js102 --no-async-stacks running the same file, and
# js102 as it starts (async stacks on). ROUNDS (default 7) interleaved
# rounds; each row gives the median and min-max of the per-round ratios
# (above 1: vorn is slower; the target is vorn / floor <= 1.2):
#   bench/promises/run.sh [build directory] [count]
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
count=${2:-500000}
vorn="$out/vorn"
need "$vorn"
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }

echo "$count steps a loop, $ROUNDS rounds"
for kind in await then generator iterator new; do
  compare "$kind" "<= 1.2x" \
    "'$vorn' '$here/promises.js' $kind $count" \
    "'$shell' --no-async-stacks '$here/promises.js' $kind $count" \
    js102 "'$shell' '$here/promises.js' $kind $count"
done
