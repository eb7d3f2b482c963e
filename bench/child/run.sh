#!/bin/sh
# Child-process costs of vorn beside the C floor (floor.c: posix_spawn,
# read(2), a socket pair) and the shell tools that do the same work as the
# peer, in interleaved rounds; vorn and the floor time their work inside the
# process, the tools are timed as whole processes:
#   bench/child/run.sh [build directory]
# COUNT (default 1000) children for the spawn figures, BYTES (default 1 GiB)
# for the read, SECONDS_IPC (default 2) per message format. ROUNDS (default
# 7); each line gives the median and min-max of the per-round ratio (above
# 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
count=${COUNT:-1000}
bytes=${BYTES:-1073741824}
ipc_seconds=${SECONDS_IPC:-2}
need "$vorn"
scratch child
cc -O2 -o "$scratch/floor" "$here/floor.c"
js="'$vorn' '$here/child_bench.js'"
floor="'$scratch/floor'"

echo "$ROUNDS rounds"
compare "$count spawn(/bin/true), 8 in flight" "<= 1.5x xargs" \
  "$js spawn $count 8" "$floor spawn $count 8" \
  xargs "wall sh -c 'seq $count | xargs -P8 -I{} /bin/true'"
compare "$count spawnSync(/bin/true)" "<= 1.5x sh" \
  "$js spawnSync $count" "$floor spawn $count 1" \
  sh "wall sh -c 'i=0; while [ \$i -lt $count ]; do /bin/true; i=\$((i+1)); done'"

big="$scratch/big"
head -c "$bytes" /dev/zero > "$big"
cat "$big" > /dev/null  # warm the page cache for every side
compare "$((bytes / 1048576)) MiB from a cat child's stdout" "<= 1.5x cat" \
  "$js readCat '$big'" "$floor read '$big'" cat "wall cat '$big'"
rm -f "$big"

# Round trips per second; no tool passes messages to a child and back.
FIGURE=rate
compare "1 KiB IPC messages, json" "" \
  "$js ipc json $ipc_seconds" "$floor ipc line $ipc_seconds"
compare "1 KiB IPC messages, advanced" "" \
  "$js ipc advanced $ipc_seconds" "$floor ipc length $ipc_seconds"
FIGURE=seconds
