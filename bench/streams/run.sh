#!/bin/sh
# Moves SIZE bytes (default 1 GiB) from a pipe on stdin to stdout through
# vorn, once with process.stdin.pipe(process.stdout) and once through a
# pipeline with one Transform, beside the C floor (bench/streams/
# uv_stream_floor: a libuv program reading the pipe into one 64 KiB buffer
# and writing each read at once) and cat, in interleaved rounds; then the
# pipe beside stream_floor (the same reads and writes blocking, with no
# event loop), beside chunk_floor (stream_floor plus a zeroed chunk of its
# own per read, freed in batches: the least the chunks themselves cost) and
# beside engine_stream_floor (uv_stream_floor's reads each made a chunk by
# script on the bare engine and written by a native call: the least any
# runtime on this engine does per read):
#   bench/streams/run.sh [build-dir] [size]
# Every side is timed as a whole process (head -c SIZE /dev/zero | CMD >
# /dev/null). ROUNDS (default 7); each line gives the median and min-max of
# the per-round ratio (above 1: vorn is slower), then vorn's peak RSS: it
# stays bounded by the streams' high-water marks, whatever the size.
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
size=${2:-1G}
vorn="$out/vorn"
floor="$out/uv_stream_floor"
blocking_floor="$out/stream_floor"
chunk_floor="$out/chunk_floor"
engine_floor="$out/engine_stream_floor"
need "$vorn" "$floor" "$blocking_floor" "$chunk_floor" "$engine_floor"
scratch streams

pipe_js='process.stdin.pipe(process.stdout)'
transform_js='
const { pipeline, Transform } = require("stream");
pipeline(process.stdin,
         new Transform({ transform(chunk, encoding, cb) { cb(null, chunk); } }),
         process.stdout,
         (err) => { if (err) { console.error(err); process.exitCode = 1; } });'

piped() { wall sh -c "head -c $size /dev/zero | $1 > /dev/null"; }

echo "$size per run, $ROUNDS rounds"
for case in pipe transform; do
  if [ $case = pipe ]; then js=$pipe_js; target="stays ~1.30x"; else js=$transform_js; target="stays ~1.17x"; fi
  script="$scratch/$case.js"
  printf '%s' "$js" > "$script"
  compare "vorn $case" "$target" "piped \"'$vorn' '$script'\"" \
    "piped '$floor'" cat "piped cat"
  rss=$(head -c "$size" /dev/zero | /usr/bin/time -f %M "$vorn" "$script" 2>&1 > /dev/null)
  printf '%-38s   peak RSS %s KiB\n' "" "$rss"
done
compare "vorn pipe, blocking floor" "" "piped \"'$vorn' '$scratch/pipe.js'\"" \
  "piped '$blocking_floor'" chunk "piped '$chunk_floor'"
# The engine's floor beside the libuv one, and both vorn cases beside it.
rounds="$scratch/engine.rounds"
rounds_run "$ROUNDS" "$rounds" "piped '$engine_floor'" "piped '$floor'" \
  "piped \"'$vorn' '$scratch/pipe.js'\"" \
  "piped \"'$vorn' '$scratch/transform.js'\""
printf '%-38s /floor %s\n' "engine floor" "$(rounds_ratio "$rounds" 1 2)"
printf '%-38s   engine %ss  floor %ss\n' "" \
  "$(rounds_median "$rounds" 1 %.4f)" "$(rounds_median "$rounds" 2 %.4f)"
printf '%-38s /engine %s\n' "vorn pipe, engine floor" \
  "$(rounds_ratio "$rounds" 3 1)"
printf '%-38s /engine %s\n' "vorn transform, engine floor" \
  "$(rounds_ratio "$rounds" 4 1)"
