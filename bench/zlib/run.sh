#!/bin/sh
# Compression throughput of vorn beside the C floor (bench/zlib/zlib_floor,
# the libraries alone) and the command-line tools as the peer, whole
# processes in interleaved rounds:
#   bench/zlib/run.sh [build directory] [scratch directory]
# MIB (default 256) sets the size of the gzip rows, a quarter of it the
# brotli row; needs about 4 x MIB free in the scratch directory (default:
# $TMPDIR). ROUNDS (default 7); each line gives the median and min-max of
# the per-round ratio (above 1: vorn is slower). ONLY=streams runs the
# decompression-stream rows alone.
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
floor="$out/zlib_floor"
need "$vorn" "$floor"
scratch zlib "$2"
mib=${MIB:-256}

# Whole processes, each after the dirty pages of the one before are
# written out, so that no side pays for another's output.
js="sync; wall '$vorn' '$here/zlib_bench.js'"
fl="sync; wall '$floor'"

# Text: numbered lines of words, which compress about as well as logs do.
text="$scratch/text"
seq 1 100000000 | sed 's/$/ the quick brown fox jumps over the lazy dog/' |
  head -c $((mib * 1048576)) > "$text"
gzip -6 -c "$text" > "$scratch/text.gz"

echo "$ROUNDS rounds, $mib MiB"

# Decompression streams from standard input to standard output, the way a
# filter in a shell pipeline runs.
brotli -q 5 -c "$text" > "$scratch/text.br"
compare "createGunzip stdin to stdout" "<= 1.5x floor" \
  "$js gunzipStream < '$scratch/text.gz'" \
  "$fl gunzip - - < '$scratch/text.gz'" \
  gunzip "sync; wall gunzip -c < '$scratch/text.gz'"
compare "createBrotliDecompress stdin to stdout" "<= 1.5x floor" \
  "$js brotliDecompressStream < '$scratch/text.br'" \
  "$fl unbrotli - - < '$scratch/text.br'" \
  brotli "sync; wall brotli -dc < '$scratch/text.br'"
[ "$ONLY" != streams ] || exit 0

compare "gzipSync level 6, $mib MiB" "<= 1.05x gzip" \
  "$js gzipSync '$text' '$scratch/v.gz'" "$fl gzip '$text' '$scratch/f.gz'" \
  gzip "sync; wall sh -c \"gzip -6 -c '$text' > '$scratch/t.gz'\""
compare "gunzipSync, $mib MiB" "<= 1.05x gunzip" \
  "$js gunzipSync '$scratch/text.gz' '$scratch/v.txt'" \
  "$fl gunzip '$scratch/text.gz' '$scratch/f.txt'" \
  gunzip "sync; wall sh -c \"gunzip -c '$scratch/text.gz' > '$scratch/t.txt'\""
cmp -s "$scratch/v.txt" "$text" || echo "gunzipSync output differs" >&2
rm -f "$scratch"/?.txt
compare "createGzip pipeline file to file" "<= 1.1x gzip" \
  "$js pipeline '$text' '$scratch/p.gz'" "$fl gzip '$text' '$scratch/f.gz'" \
  gzip "sync; wall sh -c \"gzip -6 < '$text' > '$scratch/t.gz'\""

small="$scratch/small"
head -c $((mib / 4 * 1048576)) "$text" > "$small"
compare "brotliCompressSync quality 5, $((mib / 4)) MiB" "<= 1.05x brotli" \
  "$js brotliSync '$small' '$scratch/v.br'" "$fl brotli '$small' '$scratch/f.br'" \
  brotli "sync; wall brotli -q 5 -f -o '$scratch/t.br' '$small'"
