#!/bin/sh
# The CommonJS loader's own cost: a tree of 2,000 small modules required
# once by vorn, against the engine shell js102 reading, compiling and
# running the same sources as functions. Each side's empty start-up is
# subtracted; the loader's overhead is what vorn spends beyond js102:
#   bench/require/run.sh [build-dir] [runs]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
runs=${2:-5}
vorn="$out/vorn"
[ -x "$vorn" ] || { echo "no $vorn: build first" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# 20 packages of 100 modules each; every module requires the next one of
# its package, and main.js requires each package.
"$vorn" "$here/make_tree.js" "$tree" 20 100

. "$here/../common/timing.sh"
# The best of `runs` runs of each command, one run of each in turn, so that
# a change in the machine's load moves all four alike.
vorn_all= vorn_empty= js_all= js_empty=
for i in $(seq "$runs"); do
  vorn_all=$(min "$vorn_all" "$(elapsed "$vorn" "$tree/main.js")")
  vorn_empty=$(min "$vorn_empty" "$(elapsed "$vorn" -e 0)")
  js_all=$(min "$js_all" "$(elapsed "$shell" "$tree/shell.js")")
  js_empty=$(min "$js_empty" "$(elapsed "$shell" -e 0)")
done
awk -v va="$vorn_all" -v ve="$vorn_empty" -v ja="$js_all" -v je="$js_empty" 'BEGIN {
  loader = (va - ve) / 1000; compile = (ja - je) / 1000;
  printf "vorn: require 2000 modules %8.1f ms (start-up %.1f ms excluded)\n", loader, ve / 1000;
  printf "js102: compile and run     %8.1f ms (start-up %.1f ms excluded)\n", compile, je / 1000;
  printf "loader overhead beyond compiling: %.0f%%  (target < 50%%)\n", (loader / compile - 1) * 100;
}'
