#!/bin/sh
# Moves SIZE bytes (default 1 GiB) from stdin to stdout through vorn, once
# with process.stdin.pipe(process.stdout) and once through a pipeline with
# one Transform, each against `cat` doing the same in the same run:
#   bench/streams/run.sh [build-dir] [size]
# Prints wall time, the ratio to cat and vorn's peak RSS: memory stays
# bounded by the streams' high-water marks, whatever the size.
set -e
out=${1:-out}
size=${2:-1G}
vorn="$out/vorn"
[ -x "$vorn" ] || { echo "no $vorn: build first" >&2; exit 1; }

pipe_js='process.stdin.pipe(process.stdout)'
transform_js='
const { pipeline, Transform } = require("stream");
pipeline(process.stdin,
         new Transform({ transform(chunk, encoding, cb) { cb(null, chunk); } }),
         process.stdout,
         (err) => { if (err) { console.error(err); process.exitCode = 1; } });'

now() { date +%s%N; }
# run NAME CMD...: wall milliseconds of `head -c SIZE /dev/zero | CMD > /dev/null`
# and its peak RSS in KiB, from GNU time.
run() {
  rss_file=$(mktemp)
  start=$(now)
  head -c "$size" /dev/zero | /usr/bin/time -f %M -o "$rss_file" "$@" > /dev/null
  end=$(now)
  echo "$(( (end - start) / 1000000 )) $(cat "$rss_file")"
  rm -f "$rss_file"
}

set -- $(run cat)
cat_ms=$1
printf '%-28s %8s %6s %12s\n' case "wall ms" "x cat" "peak RSS KiB"
printf '%-28s %8d %6s %12d\n' "cat" "$cat_ms" 1.00 "$2"
for case in pipe transform; do
  if [ $case = pipe ]; then js=$pipe_js; target=2.0; else js=$transform_js; target=3.0; fi
  set -- $(run "$vorn" -e "$js")
  ratio=$(awk -v a="$1" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')
  printf '%-28s %8d %6s %12d   (target <= %sx)\n' "vorn $case" "$1" "$ratio" "$2" "$target"
done
