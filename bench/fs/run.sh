#!/bin/sh
# File-system throughput: vorn beside the C floor (bench/fs/fs_floor, each
# timed inside its process) and the shell tools as whole processes (cat
# reuses one 128 KiB buffer, cp copies inside the kernel: columns to
# compare with, not floors), in interleaved rounds:
#   bench/fs/run.sh [build directory] [scratch directory]
# Needs about 2.5 GiB free in the scratch directory (default: $TMPDIR).
# ROUNDS (default 7); each line gives the median and min-max of the
# per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
floor="$out/fs_floor"
need "$vorn" "$floor"
scratch fs "$2"
js="'$vorn' '$here/fs_bench.js'"

big="$scratch/big"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$big"
cat "$big" > /dev/null  # warm the page cache for every side

echo "$ROUNDS rounds"
compare "readFileSync 256 MiB" "~1.0x" "$js readFileSync '$big'" \
  "'$floor' read '$big'" cat "wall cat '$big'"
compare "promises.readFile 256 MiB" "~1.0x" "$js promisesReadFile '$big'" \
  "'$floor' read '$big'" cat "wall cat '$big'"

small="$scratch/small"
eval "$js makeSmall '$small' 10000"
cat "$small"/* > /dev/null
compare "10000 small files, 64 concurrent" "" "$js readSmall '$small' 64" \
  "'$floor' small '$small'" cat "wall sh -c \"cat '$small'/*\""

huge="$scratch/huge"
head -c $((1024 * 1024 * 1024)) /dev/zero > "$huge"
# Dirty pages of the copy before are written out first, so that no side
# pays for another's.
compare "stream pipe 1 GiB" "~1.1x" \
  "sync; $js pipe '$huge' '$scratch/copy1'" \
  "sync; '$floor' copy '$huge' '$scratch/copy2'" \
  cp "sync; wall cp '$huge' '$scratch/copy3'"
