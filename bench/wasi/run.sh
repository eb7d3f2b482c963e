#!/bin/sh
# WASI file reads: the C cat of test/fixtures/wasi/programs built for
# wasm32-wasi, run under vorn on a 256 MiB file in 64 KiB reads, beside the
# same program built natively (the ceiling) and a vorn script reading the
# file with fs.readSync in 64 KiB chunks (the peer: the goal is at least
# 0.8x its speed, a time ratio of at most 1.25x). Whole processes, wall
# time, interleaved rounds:
#   bench/wasi/run.sh [build directory] [scratch directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch wasi "$2"
programs="$here/../../test/fixtures/wasi/programs"
clang-14 --target=wasm32-wasi -O2 -o "$scratch/cat.wasm" "$programs/cat.c"
cc -O2 -o "$scratch/cat" "$programs/cat.c"

big="$scratch/big"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$big"
cat "$big" > /dev/null

guest="wall '$vorn' --experimental-wasi-unstable-preview1 --no-warnings \
  '$here/../../test/fixtures/wasi/run-program.js' '$scratch/cat.wasm' \
  '$scratch' big"
echo "$ROUNDS rounds"
compare "cat 256 MiB in 64 KiB reads" "<=1.25x readSync" "$guest" \
  "wall '$scratch/cat' '$big'" "readSync" \
  "wall '$vorn' '$here/read_sync.js' '$big'"
