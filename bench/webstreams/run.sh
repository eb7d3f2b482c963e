#!/bin/sh
# Web stream throughput beside the runtime's own streams, the C floor and
# gzip; prints each time and the ratios (lower is better):
#   bench/webstreams/run.sh [build directory] [scratch directory]
# Needs about 1.5 GiB free in the scratch directory (default: $TMPDIR).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
floor="$out/zlib_floor"
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-webstreams-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
timed() {
  sync
  start=$(now)
  "$@" > /dev/null
  end=$(now)
  echo "$end - $start" | bc
}
report() {  # name, vorn seconds, peer name, peer seconds, floor seconds
  printf '%-44s vorn %7.3fs  %s %7.3fs  floor %7.3fs  /%s %5.2f  /floor %5.2f\n' \
    "$1" "$2" "$3" "$4" "$5" "$3" "$(echo "$2 / $4" | bc -l)" "$(echo "$2 / $5" | bc -l)"
}

gib=$((1024 * 1024 * 1024))

# In memory: 1 GiB in 64 KiB chunks; the floor is dd moving the same blocks.
report "1 GiB RS -> identity TS -> WS" \
  "$(timed "$vorn" "$here/webstreams_bench.js" chain $gib)" pipeline \
  "$(timed "$vorn" "$here/webstreams_bench.js" pipeline $gib)" \
  "$(timed dd if=/dev/zero of=/dev/null bs=64K count=16384 status=none)"

# A 1 GiB file (in the page cache after the first read); the floor is dd.
file="$scratch/data"
head -c $gib /dev/urandom > "$file"
cat "$file" > /dev/null
floor_read=$(timed dd if="$file" of=/dev/null bs=64K status=none)
readstream=$(timed "$vorn" "$here/webstreams_bench.js" readstream "$file")
report "1 GiB file, readableWebStream BYOB" \
  "$(timed "$vorn" "$here/webstreams_bench.js" byob "$file")" readstream \
  "$readstream" "$floor_read"
report "1 GiB file, readableWebStream default reader" \
  "$(timed "$vorn" "$here/webstreams_bench.js" webfile "$file")" readstream \
  "$readstream" "$floor_read"
rm -f "$file"

# 256 MiB of log-like text through CompressionStream('gzip'); the floor is
# the zlib library alone at level 6.
text="$scratch/text"
seq 1 100000000 | sed 's/$/ the quick brown fox jumps over the lazy dog/' |
  head -c $((256 * 1024 * 1024)) > "$text"
report "CompressionStream gzip, 256 MiB" \
  "$(timed "$vorn" "$here/webstreams_bench.js" gzip "$text" "$scratch/v.gz")" gzip-6 \
  "$(timed sh -c "gzip -6 -c '$text' > '$scratch/t.gz'")" \
  "$(timed "$floor" gzip "$text" "$scratch/f.gz")"
gzip -dc "$scratch/v.gz" | cmp -s - "$text" || echo "CompressionStream output differs" >&2
