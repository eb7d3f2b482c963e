#!/bin/sh
# Fetch client speed: 10,000 sequential GETs of a 1 KiB body from nginx
# over one kept-alive connection, and one 1 GiB body, each for vorn (the
# fetch library's dispatcher), the C floor (floor.c, the same requests over
# one socket) and curl (the 10,000 URLs in one invocation, reusing its
# connection; the body with -o /dev/null). The row "socket" is vorn's own
# ceiling: the same requests over a plain "net" socket with no HTTP parsing
# (socket-ceiling.js). Rounds are interleaved; each row prints every
# round's wall time and the best, and the last line vorn's ratios to curl
# (goal: at most 1.5x):
#   bench/fetch/run.sh [build directory]
# ROUNDS (default 3), GETS (default 10000) and BYTES (default 1 GiB) change
# the load. Scripts named api_*.sh beside this one run afterwards with
# VORN, ORIGIN (the nginx origin: /small is 1 KiB, /big is BYTES), ROUNDS
# and GETS in their environment, and print rows of their own.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
rounds=${ROUNDS:-3}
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

now() { date +%s.%N; }
# timed NAME COMMAND...: runs it, checks the byte count it reports (curl
# reports nothing), records the wall time under NAME.
timed() {
  name=$1
  shift
  start=$(now)
  got=$("$@")
  end=$(now)
  if [ -n "$got" ] && [ "$got" != "$want" ]; then
    echo "run.sh: $name read $got bytes, not $want" >&2
    exit 1
  fi
  t=$(echo "$end - $start" | bc -l)
  eval "times_$name=\"\${times_$name} \$(printf '%.3f' $t)\""
}
best() { echo "$1" | tr ' ' '\n' | grep . | sort -n | head -1; }
row() {  # label, workload, name
  eval "list=\${times_$2_$3}"
  printf '%-26s %-6s best %7.3f s   rounds:%s\n' "$1" "$3" "$(best "$list")" "$list"
}

want=$((gets * 1024))
for r in $(seq "$rounds"); do
  timed gets_vorn "$vorn" --expose-internals "$here/client.js" "$origin" gets "$gets" /small
  timed gets_socket "$vorn" "$here/socket-ceiling.js" "$port" gets "$gets" /small
  timed gets_floor "$scratch/floor" "$port" gets "$gets" /small
  timed gets_curl sh -c "curl -s '$origin/small?i=[1-$gets]' > /dev/null"
done
for name in vorn socket floor curl; do row "$gets GETs of 1 KiB" gets $name; done

want=$bytes
for r in $(seq "$rounds"); do
  timed body_vorn "$vorn" --expose-internals "$here/client.js" "$origin" body /big
  timed body_socket "$vorn" "$here/socket-ceiling.js" "$port" body /big
  timed body_floor "$scratch/floor" "$port" body /big
  timed body_curl curl -s -o /dev/null "$origin/big"
done
for name in vorn socket floor curl; do row "body of $bytes bytes" body $name; done

ratio() { echo "$(best "$1") / $(best "$2")" | bc -l; }
printf 'ratio vorn/curl: GETs %.2f (socket ceiling %.2f), body %.2f (socket ceiling %.2f); goal at most 1.5\n' \
  "$(ratio "$times_gets_vorn" "$times_gets_curl")" "$(ratio "$times_gets_socket" "$times_gets_curl")" \
  "$(ratio "$times_body_vorn" "$times_body_curl")" "$(ratio "$times_body_socket" "$times_body_curl")"

# The fetch API's own rows.
for script in "$here"/api_*.sh; do
  [ -f "$script" ] || continue
  VORN="$vorn" ORIGIN="$origin" ROUNDS="$rounds" GETS="$gets" sh "$script"
done
