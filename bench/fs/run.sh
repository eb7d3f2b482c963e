#!/bin/sh
# File-system throughput of vorn against the shell tools that do the same
# work; prints each time and the ratio vorn / tool (lower is better):
#   bench/fs/run.sh [build directory] [scratch directory]
# Needs about 2.5 GiB free in the scratch directory (default: $TMPDIR).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-fs-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
# seconds taken by the command given as arguments; dirty pages of the run
# before are written out first, so that neither side pays for the other's
timed() {
  sync
  start=$(now)
  "$@" > /dev/null
  end=$(now)
  echo "$end - $start" | bc
}
report() {  # name, vorn seconds, tool seconds
  printf '%-44s vorn %7.3fs  tool %7.3fs  ratio %5.2f\n' "$1" "$2" "$3" \
    "$(echo "$2 / $3" | bc -l)"
}

big="$scratch/big"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$big"
cat "$big" > /dev/null  # warm the page cache for both sides

tool=$(timed sh -c "cat '$big' > /dev/null")
report "readFileSync 256 MiB vs cat" \
  "$(timed "$vorn" "$here/fs_bench.js" readFileSync "$big")" "$tool"
report "promises.readFile 256 MiB vs cat" \
  "$(timed "$vorn" "$here/fs_bench.js" promisesReadFile "$big")" "$tool"

small="$scratch/small"
"$vorn" "$here/fs_bench.js" makeSmall "$small" 10000
cat "$small"/* > /dev/null
report "10000 small files, 64 concurrent vs cat" \
  "$(timed "$vorn" "$here/fs_bench.js" readSmall "$small" 64)" \
  "$(timed sh -c "cat '$small'/* > /dev/null")"

huge="$scratch/huge"
head -c $((1024 * 1024 * 1024)) /dev/zero > "$huge"
report "stream pipe 1 GiB vs cp" \
  "$(timed "$vorn" "$here/fs_bench.js" pipe "$huge" "$scratch/copy1")" \
  "$(timed cp "$huge" "$scratch/copy2")"
