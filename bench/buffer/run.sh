#!/bin/sh
# Buffer codecs and searches on 64 MiB: vorn (timed inside the process)
# beside the C floor (bench/buffer/buffer_floor: the runtime's own codecs
# and libc's searches on plain memory) and a command-line peer doing the
# same conversion as a whole process:
#   bench/buffer/run.sh [build directory] [MiB]
# ROUNDS (default 7) interleaved rounds; each line gives the median and
# min-max of the per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
mib=${2:-64}
vorn="$out/vorn"
floor="$out/buffer_floor"
need "$vorn" "$floor"
scratch buffer
data=$scratch
"$floor" prepare "$data" "$mib"

# Each case: name, target, peer name, peer command.
row() {
  compare "$1" "$2" "'$vorn' '$here/buffer_bench.js' $1 '$data' 2>/dev/null" \
    "'$floor' $1 '$data' 2>/dev/null" "$3" "$4"
}

echo "$mib MiB, $ROUNDS rounds"
row base64-encode "<= 1.2x" base64 "wall base64 -w0 '$data/binary'"
row base64-decode "<= 1.2x" base64 "wall base64 -d '$data/base64'"
if command -v xxd > /dev/null; then
  row hex-encode "<= 1.2x" xxd "wall xxd -p '$data/binary'"
  row hex-decode "<= 1.2x" xxd "wall xxd -r -p '$data/hex'"
else
  row hex-encode "<= 1.2x"
  row hex-decode "<= 1.2x"
fi
row utf8-from-ascii "<= 1.3x" iconv "wall iconv -f latin1 -t utf-8 '$data/ascii'"
row utf8-from-mixed "<= 1.3x" iconv "wall iconv -f utf-16le -t utf-8 '$data/mixed-utf16'"
row utf8-tostring-mixed "<= 1.2x" iconv "wall iconv -f utf-8 -t utf-16le '$data/mixed'"
row indexof-16 "<= 1.5x" grep "wall grep -c -F needle-at-theEND '$data/haystack'"
row indexof-byte "<= 1.5x" grep "wall grep -c -F E '$data/haystack'"
