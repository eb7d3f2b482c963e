#!/bin/sh
# Web stream throughput, each workload timed inside the process, beside
# the C floor (webstreams_floor: the same chunks through plain queues, the
# same file read into one buffer, zlib alone) and the peer its target
# names (the runtime's own streams, or gzip as a whole process):
#   bench/webstreams/run.sh [build directory] [scratch directory]
# ROUNDS (default 7) interleaved rounds; each row gives the median and
# min-max of the per-round ratio (above 1: vorn is slower). Needs about
# 1.5 GiB free in the scratch directory (default: $TMPDIR).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
floor="$out/webstreams_floor"
need "$vorn" "$floor"
scratch webstreams "$2"
gib=$((1024 * 1024 * 1024))
v() { echo "'$vorn' '$here/webstreams_bench.js' $*"; }
echo "$ROUNDS rounds"

# In memory: 1 GiB in 64 KiB chunks.
compare "1 GiB RS -> identity TS -> WS" "<= 2x pipeline" \
  "$(v chain $gib)" "'$floor' chain $gib" pipeline "$(v pipeline $gib)"

# A 1 GiB file, in the page cache after the first read.
file="$scratch/data"
head -c $gib /dev/urandom > "$file"
cat "$file" > /dev/null
compare "1 GiB file, readableWebStream BYOB" "<= 1.5x readstream" \
  "$(v byob "'$file'")" "'$floor' read '$file' 2>/dev/null" \
  readstream "$(v readstream "'$file'")"
compare "1 GiB file, readableWebStream default" "" \
  "$(v webfile "'$file'")" "'$floor' read '$file' 2>/dev/null" \
  readstream "$(v readstream "'$file'")"
rm -f "$file"

# 256 MiB of log-like text through CompressionStream('gzip').
text="$scratch/text"
seq 1 100000000 | sed 's/$/ the quick brown fox jumps over the lazy dog/' |
  head -c $((256 * 1024 * 1024)) > "$text"
compare "CompressionStream gzip, 256 MiB" "<= 1.2x gzip-6" \
  "$(v gzip "'$text'" "'$scratch/v.gz'")" "'$floor' gzip '$text' '$scratch/f.gz'" \
  gzip-6 "wall sh -c \"gzip -6 -c '$text' > '$scratch/t.gz'\""
gzip -dc "$scratch/v.gz" | cmp -s - "$text" || echo "CompressionStream output differs" >&2
