#!/bin/sh
# Child-process costs of vorn beside the C floor (floor.c, posix_spawn and
# read(2)) and the shell tools that do the same work; prints each time and
# the ratio vorn / tool (lower is better):
#   bench/child/run.sh [build directory]
# COUNT (default 1000) children for the spawn figures, BYTES (default 1 GiB)
# for the read, SECONDS_IPC (default 3) per message format.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
count=${COUNT:-1000}
bytes=${BYTES:-1073741824}
ipc_seconds=${SECONDS_IPC:-3}
[ -x "$vorn" ] || { echo "run.sh: no $vorn (give the build directory)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-child-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cc -O2 -o "$scratch/floor" "$here/floor.c"

now() { date +%s.%N; }
timed() {  # seconds taken by the command given as arguments
  start=$(now)
  "$@" > /dev/null
  end=$(now)
  echo "$end - $start" | bc
}
report() {  # name, vorn seconds, floor seconds, tool seconds
  printf '%-40s vorn %7.3fs  C floor %7.3fs  tool %7.3fs  ratio %5.2f\n' \
    "$1" "$2" "$3" "$4" "$(echo "$2 / $4" | bc -l)"
}

report "$count spawn(/bin/true), 8 in flight" \
  "$("$vorn" "$here/child_bench.js" spawn "$count" 8)" \
  "$("$scratch/floor" spawn "$count" 8)" \
  "$(timed sh -c "seq $count | xargs -P8 -I{} /bin/true")"

report "$count spawnSync(/bin/true)" \
  "$("$vorn" "$here/child_bench.js" spawnSync "$count")" \
  "$("$scratch/floor" spawn "$count" 1)" \
  "$(timed sh -c "i=0; while [ \$i -lt $count ]; do /bin/true; i=\$((i+1)); done")"

big="$scratch/big"
head -c "$bytes" /dev/zero > "$big"
cat "$big" > /dev/null  # warm the page cache for every side
report "$((bytes / 1048576)) MiB from a cat child's stdout" \
  "$("$vorn" "$here/child_bench.js" readCat "$big")" \
  "$("$scratch/floor" read "$big")" \
  "$(timed sh -c "cat '$big' > /dev/null")"

for format in json advanced; do
  printf '%-40s %s round trips/s\n' "1 KiB IPC messages, $format" \
    "$("$vorn" "$here/child_bench.js" ipc "$format" "$ipc_seconds")"
done
