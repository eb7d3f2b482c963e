#!/bin/sh
# The fetch API's cost over its own network layer, one run, against nginx:
#   bench/fetch/api_run.sh [build directory]
# Row 1: 10,000 sequential fetch GETs of a 1 KiB body (read with text())
#   against the same requests through the bare global dispatcher, and the C
#   floor (api_floor.c: keep-alive GETs on one socket). Goal: fetch at most
#   1.5x the dispatcher.
# Row 2: a gzip-encoded 256 MiB body read with arrayBuffer() against
#   `curl --compressed -o /dev/null` and the C floor (the same body inflated
#   by zlib). Goal: at most 1.5x curl.
# The row also shows vorn's own zlib stream over the same bytes, with no
# fetch around it: the least this row can cost here.
# The commands run in ROUNDS interleaved rounds (default 7); figures are
# medians, ratios the median and min-max of the per-round ratios. GETS
# (default 10000) and MIB (default 256) change the load. Run by run.sh, it takes VORN, ROUNDS and GETS from it and makes the
# GETs against run.sh's nginx (ORIGIN, path /small); the gzip row always
# has an nginx of its own.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn=${VORN:-$out/vorn}
count=${GETS:-10000}
mib=${MIB:-256}
for tool in curl nginx gzip cc bc; do
  command -v $tool > /dev/null || { echo "api_run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$vorn" ] || { echo "api_run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-fetch-api-bench.XXXXXX")
chmod 755 "$scratch"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cc -O2 -o "$scratch/floor" "$here/api_floor.c" -lz

# Text that compresses about 4:1, as logs and JSON do.
mkdir -p "$scratch/www"
seq 1 200000000 | head -c $((mib * 1048576)) > "$scratch/www/big"
gzip -1 -k "$scratch/www/big"
chmod -R 755 "$scratch/www"
kib=$(head -c 1024 /dev/zero | tr '\0' k)
. "$here/../common/nginx.sh"
nginx_start "$scratch" /kib "root $scratch/www;
    location = /kib { default_type text/plain; return 200 \"$kib\"; }
    location = /big { gzip_static always; default_type text/plain; }" \
  "master_process off;"
pid=$nginx_pid
port=$nginx_port
base="http://127.0.0.1:$port"

. "$here/../common/rounds.sh"
# Seconds from the third field of a benchmark line.
t3() { "$@" | awk '{ print $3 }'; }

small="$base/kib"
small_port=$port
small_path=/kib
if [ -n "$ORIGIN" ]; then
  small="$ORIGIN/small"
  small_port=${ORIGIN##*:}
  small_path=/small
fi
r="$scratch/gets-rounds"
rounds_run "$ROUNDS" "$r" \
  "t3 '$vorn' '$here/api_bench.js' gets '$small' $count" \
  "t3 '$vorn' '$here/api_bench.js' dispatch '$small' $count" \
  "t3 '$scratch/floor' gets $small_port $small_path $count"
printf '%s GETs of 1 KiB: fetch %.3f s, dispatcher %.3f s, C floor %.3f s; fetch/dispatcher %s (goal 1.5x)\n' \
  "$count" "$(rounds_median "$r" 1 %.4f)" "$(rounds_median "$r" 2 %.4f)" "$(rounds_median "$r" 3 %.4f)" \
  "$(rounds_ratio "$r" 1 2)"

r="$scratch/gzip-rounds"
rounds_run "$ROUNDS" "$r" \
  "t3 '$vorn' '$here/api_bench.js' gzip '$base/big'" \
  "wall curl -s --compressed -o /dev/null '$base/big'" \
  "t3 '$scratch/floor' gzip $port /big" \
  "t3 '$vorn' '$here/api_bench.js' gunzip '$scratch/www/big.gz'"
printf 'gzip %s MiB arrayBuffer(): fetch %.3f s, curl --compressed %.3f s, C floor %.3f s; fetch/curl %s (goal 1.5x)\n' \
  "$mib" "$(rounds_median "$r" 1 %.4f)" "$(rounds_median "$r" 2 %.4f)" "$(rounds_median "$r" 3 %.4f)" \
  "$(rounds_ratio "$r" 1 2)"
printf '  vorn zlib stream alone over the same bytes: %.3f s (%s of curl: the floor this row can reach)\n' \
  "$(rounds_median "$r" 4 %.4f)" "$(rounds_ratio "$r" 4 2)"
