#!/bin/sh
# Blob reads, slices and streams of vorn beside the Buffer peer doing the
# same in the same process, and the C floor for the reads and the stream:
#   bench/blob/run.sh [build directory] [scratch directory]
# Needs a C compiler and 2 GiB free in the scratch directory.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-blob-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

floor="$scratch/floor"
cc -O2 -o "$floor" "$here/floor.c"

row() {  # name, target, peer name, "vorn peer" seconds, floor seconds
  set -- "$1" "$2" "$3" $4 "$5"
  printf '%-44s vorn %7.3fs  %s %7.3fs  ratio %5.2f  (target %s)  floor %s\n' \
    "$1" "$4" "$3" "$5" "$(echo "$4 / $5" | bc -l)" "$2" "$6"
}

row "arrayBuffer() of 1 GiB in 16 KiB parts" 1.5x "Buffer.concat" \
  "$("$vorn" "$here/blob_bench.js" read)" "$("$floor" read 2>/dev/null)s"
row "1e6 slice() of a 1 GiB Blob" 3x "subarray" \
  "$("$vorn" "$here/blob_bench.js" slice 1000000)" "-"
row "stream() of 1 GiB to a file" 1.5x "fs.writeFile" \
  "$("$vorn" "$here/blob_bench.js" stream "$scratch/out")" \
  "$("$floor" stream "$scratch/floor-out")s"
printf '%-44s vorn %7.3fs  (the floor web streams set for the row above)\n' \
  "  ... a bare byte stream of the same chunks" \
  "$("$vorn" "$here/blob_bench.js" webstream "$scratch/out")"
