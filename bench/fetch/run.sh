#!/bin/sh
# Fetch client speed: 10,000 sequential GETs of a 1 KiB body from nginx
# over one kept-alive connection, and one 1 GiB body, each for vorn (the
# fetch library's dispatcher), the C floor (floor.c, the same requests over
# one socket) and curl (the 10,000 URLs in one invocation, reusing its
# connection; the body with -o /dev/null). The row "socket" is vorn's own
# ceiling: the same requests over a plain "net" socket with no HTTP parsing
# (socket-ceiling.js). ROUNDS interleaved rounds (default 7); each row
# prints the median times and the median and min-max of the per-round
# ratios (goal: vorn at most 1.5x curl):
#   bench/fetch/run.sh [build directory]
# GETS (default 10000) and BYTES (default 1 GiB) change
# the load; ONLY=api runs the fetch() rows alone. Scripts named api_*.sh
# beside this one run afterwards with
# VORN, ORIGIN (the nginx origin: /small is 1 KiB, /big is BYTES), ROUNDS
# and GETS in their environment, and print rows of their own.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
gets=${GETS:-10000}
bytes=${BYTES:-1073741824}
for tool in curl nginx cc; do
  command -v $tool > /dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$vorn" ] || { echo "run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-fetch-bench.XXXXXX")
chmod 755 "$scratch"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cc -O2 -o "$scratch/floor" "$here/floor.c"
mkdir -p "$scratch/www"
chmod 755 "$scratch/www"
head -c 1024 /dev/urandom > "$scratch/www/small"
head -c "$bytes" /dev/zero > "$scratch/www/big"
chmod 644 "$scratch/www/small" "$scratch/www/big"
. "$here/../common/nginx.sh"
nginx_start "$scratch" /small "root $scratch/www;"
port=$nginx_port
origin="http://127.0.0.1:$port"

. "$here/../common/rounds.sh"
# checked WANT COMMAND...: runs it, fails unless the byte count it prints
# (curl prints none) is WANT, and prints its wall time in seconds.
checked() {
  _want=$1
  shift
  _start=$(date +%s%N)
  _got=$("$@")
  _end=$(date +%s%N)
  if [ -n "$_got" ] && [ "$_got" != "$_want" ]; then
    echo "run.sh: $1 read $_got bytes, not $_want" >&2
    return 1
  fi
  awk -v a="$_start" -v b="$_end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}
# table LABEL WANT VORN SOCKET FLOOR CURL: the four commands in interleaved
# rounds; their median times and the per-round ratios.
table() {
  _label=$1 _want=$2
  shift 2
  _file="$scratch/rounds-$(echo "$_label" | tr -c 'a-z0-9' _)"
  for _cmd; do set -- "$@" "checked $_want $_cmd"; shift; done
  rounds_run "$ROUNDS" "$_file" "$@"
  printf '%-26s vorn %8.3f s  socket %8.3f s  floor %8.3f s  curl %8.3f s\n' "$_label" \
    "$(rounds_median "$_file" 1 %.4f)" "$(rounds_median "$_file" 2 %.4f)" \
    "$(rounds_median "$_file" 3 %.4f)" "$(rounds_median "$_file" 4 %.4f)"
  printf '%-26s vorn/curl %s (target 1.5x)  socket/curl %s  vorn/floor %s\n' "" \
    "$(rounds_ratio "$_file" 1 4)" "$(rounds_ratio "$_file" 2 4)" "$(rounds_ratio "$_file" 1 3)"
}

echo "$ROUNDS interleaved rounds, medians"
if [ "$ONLY" != api ]; then
table "$gets GETs of 1 KiB" $((gets * 1024)) \
  "'$vorn' --expose-internals '$here/client.js' '$origin' gets $gets /small" \
  "'$vorn' '$here/socket-ceiling.js' $port gets $gets /small" \
  "'$scratch/floor' $port gets $gets /small" \
  "sh -c \"curl -s '$origin/small?i=[1-$gets]' > /dev/null\""
table "body of $bytes bytes" "$bytes" \
  "'$vorn' --expose-internals '$here/client.js' '$origin' body /big" \
  "'$vorn' '$here/socket-ceiling.js' $port body /big" \
  "'$scratch/floor' $port body /big" \
  "curl -s -o /dev/null '$origin/big'"
fi

# The fetch API itself, each a whole process beside the C floor and curl:
# the 1 GiB body read from res.body, and the 10,000 GETs read with text().
# bytes WANT COMMAND...: runs it and prints its wall time in seconds, failing
# unless the body bytes it printed (in the fourth field) are WANT ("-": the
# text of random bytes has no fixed length).
bytes() {
  _want=$1
  shift
  _start=$(date +%s%N)
  _got=$("$@" | awk '{ print $4 }')
  _end=$(date +%s%N)
  [ "$_want" = - ] || [ "$_got" = "$_want" ] || { echo "run.sh: $1 read $_got bytes, not $_want" >&2; return 1; }
  awk -v a="$_start" -v b="$_end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}
compare "fetch() body of $bytes bytes" "<= 1.3x curl" \
  "bytes $bytes '$vorn' '$here/api_bench.js' body '$origin/big'" \
  "checked $bytes '$scratch/floor' $port body /big" \
  curl "checked $bytes curl -s -o /dev/null '$origin/big'"
compare "fetch() $gets GETs of 1 KiB" "<= 1.3x curl" \
  "bytes - '$vorn' '$here/api_bench.js' gets '$origin/small' $gets" \
  "checked $((gets * 1024)) '$scratch/floor' $port gets $gets /small" \
  curl "checked $((gets * 1024)) sh -c \"curl -s '$origin/small?i=[1-$gets]' > /dev/null\""
[ "$ONLY" != api ] || exit 0

# The fetch API's own rows.
for script in "$here"/api_*.sh; do
  [ -f "$script" ] || continue
  VORN="$vorn" ORIGIN="$origin" ROUNDS="$ROUNDS" GETS="$gets" sh "$script"
done
