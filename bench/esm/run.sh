#!/bin/sh
# The ES module loader's own cost: a graph of 2,000 small modules loaded by
# `vorn main.mjs`, against the engine shell's own module loader
# (`js102 -m main.mjs`) on the same files, and against the floor of the
# module records alone driven by a minimal linker in vorn (floor.cjs). Each
# side's start-up with an empty module is subtracted; the loader's overhead
# is what vorn spends beyond js102. Then 100,000 import() of a loaded module
# against as many require() cache hits:
#   bench/esm/run.sh [build-dir] [runs]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
runs=${2:-5}
vorn="$out/vorn"
[ -x "$vorn" ] || { echo "no $vorn: build first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
graph=$(mktemp -d)
trap 'rm -rf "$graph"' EXIT

# 20 chains of 100 modules.
"$vorn" "$here/make_graph.mjs" "$graph" 20 100

. "$here/../common/timing.sh"
# The best of `runs` runs of each, one run of each in turn.
vorn_all= vorn_empty= js_all= js_empty= floor=
for i in $(seq "$runs"); do
  floor=$(min "$floor" "$(elapsed "$vorn" --expose-internals --no-warnings "$here/floor.cjs" "$graph/main.mjs")")
  vorn_all=$(min "$vorn_all" "$(elapsed "$vorn" "$graph/main.mjs")")
  vorn_empty=$(min "$vorn_empty" "$(elapsed "$vorn" "$graph/empty.mjs")")
  js_all=$(min "$js_all" "$(elapsed "$shell" -m "$graph/main.mjs")")
  js_empty=$(min "$js_empty" "$(elapsed "$shell" -m "$graph/empty.mjs")")
done
awk -v va="$vorn_all" -v ve="$vorn_empty" -v ja="$js_all" -v je="$js_empty" -v fl="$floor" 'BEGIN {
  loader = (va - ve) / 1000; engine = (ja - je) / 1000; records = (fl - ve) / 1000;
  printf "vorn: load 2000 modules  %8.1f ms (start-up %.1f ms excluded)\n", loader, ve / 1000;
  printf "vorn: module records only %7.1f ms (the floor under the loader)\n", records;
  printf "js102 -m: same graph     %8.1f ms (start-up %.1f ms excluded)\n", engine, je / 1000;
  printf "loader overhead beyond the engine: %.0f%%  (target < 50%%)\n", (loader / engine - 1) * 100;
  printf "loader overhead beyond the records floor: %.0f%%\n", (loader / records - 1) * 100;
}'
"$vorn" "$here/import_hits.mjs"
