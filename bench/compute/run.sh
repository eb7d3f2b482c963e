#!/bin/sh
# Compute-bound scripts (JSON, regular expressions, allocation), each loop
# timed inside the process, in vorn beside js102 running the same file: the
# engine with no runtime around it is the least such a script can cost, so
# it is the floor (no C program does the same work):
#   bench/compute/run.sh [build directory]
# Target: 1.0x. ROUNDS (default 7) interleaved rounds; each row gives the
# median and min-max of the per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
shell=${JS102:-$(command -v js102)} || { echo "js102 not found" >&2; exit 1; }

echo "$ROUNDS rounds; floor: js102"
for row in "json 40" "regexp 200" "alloc 1000000"; do
  set -- $row
  compare "$1 x $2" "~1.0x floor" \
    "'$vorn' '$here/compute.js' $1 $2" "'$shell' '$here/compute.js' $1 $2"
done
