#!/bin/sh
# Startup snapshots: `vorn --snapshot-blob b.blob` of a blob built from
# entry.js (which loads every builtin users can require) beside
# `vorn entry.js` (the target: at most 1.1x) and the C floor
# (snapshot_floor: reading the blob), interleaved for ROUNDS rounds:
#   bench/snapshot/run.sh [build-dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
. "$here/../common/rounds.sh"
vorn="$out/vorn"
floor="$out/snapshot_floor"
need "$vorn" "$floor"
scratch snapshot
blob="$scratch/b.blob"
"$vorn" --snapshot-blob "$blob" --build-snapshot "$here/entry.js" 2> /dev/null
compare "start from the blob" "<=1.1x /entry.js" \
  "wall '$vorn' --snapshot-blob '$blob' 2> /dev/null" \
  "wall '$floor' '$blob'" \
  "entry.js" "wall '$vorn' '$here/entry.js' 2> /dev/null"
