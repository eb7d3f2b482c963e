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
# Each vorn figure is the best of ROUNDS runs (default 3), since the
# machine is shared; GETS (default 10000) and MIB (default 256) change the
# load. Run by run.sh, it takes VORN, ROUNDS and GETS from it and makes the
# GETs against run.sh's nginx (ORIGIN, path /small); the gzip row always
# has an nginx of its own.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn=${VORN:-$out/vorn}
rounds=${ROUNDS:-3}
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

best() {  # command...: the least seconds (third field) of $rounds runs
  b=""
  i=0
  while [ $i -lt "$rounds" ]; do
    s=$("$@" | awk '{ print $3 }')
    if [ -z "$b" ] || [ "$(echo "$s < $b" | bc -l)" = 1 ]; then b=$s; fi
    i=$((i + 1))
  done
  echo "$b"
}

small="$base/kib"
small_port=$port
small_path=/kib
if [ -n "$ORIGIN" ]; then
  small="$ORIGIN/small"
  small_port=${ORIGIN##*:}
  small_path=/small
fi
gets=$(best "$vorn" "$here/api_bench.js" gets "$small" "$count")
dispatch=$(best "$vorn" "$here/api_bench.js" dispatch "$small" "$count")
floor=$("$scratch/floor" gets "$small_port" "$small_path" "$count" | awk '{ print $3 }')
printf '%s GETs of 1 KiB: fetch %.3f s, dispatcher %.3f s, C floor %.3f s; fetch/dispatcher %.2f (goal 1.5)\n' \
  "$count" "$gets" "$dispatch" "$floor" "$(echo "$gets / $dispatch" | bc -l)"

gzip_fetch=$(best "$vorn" "$here/api_bench.js" gzip "$base/big")
start=$(date +%s.%N)
curl -s --compressed -o /dev/null "$base/big"
curl_s=$(echo "$(date +%s.%N) - $start" | bc -l)
gzip_floor=$("$scratch/floor" gzip "$port" /big | awk '{ print $3 }')
gunzip=$(best "$vorn" "$here/api_bench.js" gunzip "$scratch/www/big.gz")
printf 'gzip %s MiB arrayBuffer(): fetch %.3f s, curl --compressed %.3f s, C floor %.3f s; fetch/curl %.2f (goal 1.5)\n' \
  "$mib" "$gzip_fetch" "$curl_s" "$gzip_floor" "$(echo "$gzip_fetch / $curl_s" | bc -l)"
printf '  vorn zlib stream alone over the same bytes: %.3f s (%.2f of curl: the floor this row can reach)\n' \
  "$gunzip" "$(echo "$gunzip / $curl_s" | bc -l)"
