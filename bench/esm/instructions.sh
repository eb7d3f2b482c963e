#!/bin/sh
# Instructions a module costs, counted by callgrind: `vorn main.mjs`, the
# floor (floor.cjs) and `js102 -m main.mjs` on the graph run.sh loads, each
# less its empty start-up and divided by the 2,000 modules; vorn's main
# thread alone beside it. Wall times on a loaded machine move by more than
# one cut gains; these counts move by 1-2% between runs (the JIT compiles
# on helper threads, so not always at the same module). RUNS (default 3)
# runs of each; the median is printed:
#   bench/esm/instructions.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
runs=${RUNS:-3}
command -v valgrind > /dev/null || { echo "instructions.sh: valgrind is needed" >&2; exit 1; }
[ -x "$vorn" ] || { echo "instructions.sh: no $vorn (give the build directory)" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-esm-ir.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
graph="$scratch/graph"
"$vorn" "$here/make_graph.mjs" "$graph" 20 100

. "$here/../common/callgrind.sh"
vorn_full=$(median "$vorn" "$graph/main.mjs")
vorn_empty=$(median "$vorn" "$graph/empty.mjs")
floor_full=$(median "$vorn" --expose-internals --no-warnings \
  "$here/floor.cjs" "$graph/main.mjs")
shell_full=$(median "$shell" -m "$graph/main.mjs")
shell_empty=$(median "$shell" -m "$graph/empty.mjs")
echo "instructions a module (callgrind, median of $runs, less empty start-up)"
echo "$vorn_full $vorn_empty $floor_full $shell_full $shell_empty" | awk '
  { v = ($1 - $3) / 2000; vm = ($2 - $4) / 2000
    f = ($5 - $3) / 2000; fm = ($6 - $4) / 2000
    s = ($7 - $9) / 2000
    printf "%-10s %8.0f   main thread %8.0f\n", "vorn", v, vm
    printf "%-10s %8.0f   main thread %8.0f\n", "floor", f, fm
    printf "%-10s %8.0f\n", "js102", s
    printf "vorn / js102 %.2fx   vorn / floor %.2fx   floor / js102 %.2fx\n",
           v / s, v / f, f / s }'
