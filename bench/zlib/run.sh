#!/bin/sh
# Compression throughput of vorn beside the C floor (bench/zlib/zlib_floor,
# the libraries alone) and the command-line tools; prints each time and
# the ratios vorn / floor and vorn / tool (lower is better):
#   bench/zlib/run.sh [build directory] [scratch directory]
# Needs about 1 GiB free in the scratch directory (default: $TMPDIR).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
floor="$out/zlib_floor"
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-zlib-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
timed() {
  sync
  start=$(now)
  "$@" > /dev/null
  end=$(now)
  echo "$end - $start" | bc
}
report() {  # name, vorn seconds, floor seconds, tool seconds
  printf '%-40s vorn %7.3fs  floor %7.3fs  tool %7.3fs  /floor %5.2f  /tool %5.2f\n' \
    "$1" "$2" "$3" "$4" "$(echo "$2 / $3" | bc -l)" "$(echo "$2 / $4" | bc -l)"
}

# Text: numbered lines of words, which compress about as well as logs do.
text="$scratch/text"
seq 1 100000000 | sed 's/$/ the quick brown fox jumps over the lazy dog/' |
  head -c $((256 * 1024 * 1024)) > "$text"
gzip -6 -c "$text" > "$scratch/text.gz"

report "gzipSync level 6, 256 MiB" \
  "$(timed "$vorn" "$here/zlib_bench.js" gzipSync "$text" "$scratch/v.gz")" \
  "$(timed "$floor" gzip "$text" "$scratch/f.gz")" \
  "$(timed sh -c "gzip -6 -c '$text' > '$scratch/t.gz'")"
report "gunzipSync, 256 MiB" \
  "$(timed "$vorn" "$here/zlib_bench.js" gunzipSync "$scratch/text.gz" "$scratch/v.txt")" \
  "$(timed "$floor" gunzip "$scratch/text.gz" "$scratch/f.txt")" \
  "$(timed sh -c "gunzip -c '$scratch/text.gz' > '$scratch/t.txt'")"
report "createGzip pipeline file to file" \
  "$(timed "$vorn" "$here/zlib_bench.js" pipeline "$text" "$scratch/p.gz")" \
  "$(timed "$floor" gzip "$text" "$scratch/f.gz")" \
  "$(timed sh -c "gzip -6 < '$text' > '$scratch/t.gz'")"
cmp -s "$scratch/v.txt" "$text" || echo "gunzipSync output differs" >&2

small="$scratch/small"
head -c $((64 * 1024 * 1024)) "$text" > "$small"
report "brotliCompressSync quality 5, 64 MiB" \
  "$(timed "$vorn" "$here/zlib_bench.js" brotliSync "$small" "$scratch/v.br")" \
  "$(timed "$floor" brotli "$small" "$scratch/f.br")" \
  "$(timed brotli -q 5 -f -o "$scratch/t.br" "$small")"
