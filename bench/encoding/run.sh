#!/bin/sh
# Text conversions on 64 MiB: vorn's TextDecoder, TextEncoder and
# buffer.transcode (timed inside the process by encoding.js) beside ICU
# called straight from C (bench/encoding/encoding_floor) and a peer: the
# runtime's own toString/Buffer.from in the same way, or glibc's iconv and
# ICU's uconv as whole processes. Interleaved rounds:
#   bench/encoding/run.sh [build directory] [MiB]
# ROUNDS (default 7); each line gives the median and min-max of the
# per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
mib=${2:-64}
vorn="$out/vorn"
floor="$out/encoding_floor"
need "$vorn" "$floor"
scratch encoding
data=$scratch
"$floor" prepare "$data" "$mib"

js() { echo "'$vorn' '$here/encoding.js' $1 '$data' 2>/dev/null"; }
fl() { echo "'$floor' $1 '$data' 2>/dev/null"; }

echo "$mib MiB, $ROUNDS rounds"
compare "TextDecoder utf-8" "<= 1.1x" "$(js utf8-textdecoder)" \
  "$(fl utf8-textdecoder)" toString "$(js utf8-tostring)"
for pair in shift_jis:SHIFT_JIS gb18030:GB18030 windows-1252:CP1252; do
  name=${pair%%:*}
  compare "TextDecoder $name" "<= 1.5x" "$(js "$name-textdecoder")" \
    "$(fl "$name-textdecoder")" iconv \
    "wall iconv -f ${pair#*:} -t UTF-8 '$data/$name.bin'"
done
compare "transcode latin1->utf16le" "<= 1.2x" "$(js latin1-transcode)" \
  "$(fl latin1-transcode)" uconv \
  "wall uconv -f iso-8859-1 -t utf-16le '$data/latin1.bin'"
compare "TextEncoder.encode" "<= 1.1x" "$(js utf8-textencoder)" \
  "$(fl utf8-textencoder)" Buffer.from "$(js utf8-bufferfrom)"
