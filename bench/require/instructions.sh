#!/bin/sh
# Instructions a module costs, counted by callgrind: `vorn main.js` on the
# tree run.sh requires, vorn's bound (bound.js: the loader's read and
# compile calls alone) and the peer `js102 shell.js`, each less its empty
# start-up and divided by the 2,000 modules; vorn's main thread alone
# beside it. Optimizing compiles are asked for on the main thread
# (JIT_OPTION_offthreadCompilation=false), which keeps the counts within
# 1% between runs; a helper thread still does some of that tier's work
# (about 27 K instructions a module), so the all-threads column includes
# it and the main-thread column does not. RUNS (default 1) runs of each;
# the median is printed:
#   bench/require/instructions.sh [build directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
runs=${RUNS:-1}
command -v valgrind > /dev/null || { echo "instructions.sh: valgrind is needed" >&2; exit 1; }
[ -x "$vorn" ] || { echo "instructions.sh: no $vorn (give the build directory)" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-require-ir.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
tree="$scratch/tree"
"$vorn" "$here/make_tree.js" "$tree" 20 100

. "$here/../common/callgrind.sh"
# Optimizing compiles on the main thread, for every counted run.
export JIT_OPTION_offthreadCompilation=false
vorn_full=$(median "$vorn" "$tree/main.js")
vorn_empty=$(median "$vorn" -e 0)
bound_full=$(median "$vorn" --expose-internals --no-warnings \
  "$here/bound.js" "$tree")
shell_full=$(median "$shell" "$tree/shell.js")
shell_empty=$(median "$shell" -e 0)
echo "instructions a module (callgrind, median of $runs, less empty start-up)"
echo "$vorn_full $vorn_empty $bound_full $shell_full $shell_empty" | awk '
  { v = ($1 - $3) / 2000; vm = ($2 - $4) / 2000
    b = ($5 - $3) / 2000; bm = ($6 - $4) / 2000
    s = ($7 - $9) / 2000
    printf "%-10s %8.0f   main thread %8.0f\n", "vorn", v, vm
    printf "%-10s %8.0f   main thread %8.0f\n", "bound", b, bm
    printf "%-10s %8.0f\n", "js102", s
    printf "start-up   vorn %.1f M   js102 %.1f M\n", $3 / 1e6, $9 / 1e6
    printf "vorn / js102 %.2fx   vorn / bound %.2fx   bound / js102 %.2fx\n",
           v / s, v / b, b / s }'
