#!/bin/sh
# Blob reads, slices and streams of vorn beside the C floor (floor.c: the
# same work on plain memory and files) and the Buffer peer doing the same in
# a vorn process, each timed inside its process, in interleaved rounds:
#   bench/blob/run.sh [build directory] [scratch directory]
# Needs a C compiler and 2 GiB free in the scratch directory. ROUNDS
# (default 7); each line gives the median and min-max of the per-round ratio
# (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch blob "$2"
floor="$scratch/floor"
cc -O2 -o "$floor" "$here/floor.c"
js="'$vorn' '$here/blob_bench.js'"

echo "$ROUNDS rounds"
compare "arrayBuffer() of 1 GiB in 16 KiB parts" "<= 1.5x Buffer.concat" \
  "$js read blob" "'$floor' read 2>/dev/null" \
  "Buffer.concat" "$js read buffer"
compare "1e6 slice() of a 1 GiB Blob" "<= 3x subarray" \
  "$js slice 1000000 blob" "'$floor' slice 1000000 2>/dev/null" \
  "subarray" "$js slice 1000000 buffer"
compare "stream() of 1 GiB to a file" "<= 1.5x fs.writeFile" \
  "$js stream '$scratch/out' blob" "'$floor' stream '$scratch/floor-out'" \
  "fs.writeFile" "$js stream '$scratch/out' buffer"
rm -f "$scratch/floor-out"
# What web streams alone cost: a bare byte stream of the same chunks.
compare "  ... a bare byte stream, same chunks" "" \
  "$js webstream '$scratch/out'" "'$floor' stream '$scratch/floor-out'"
