#!/bin/sh
# Instructions per full collection, counted by callgrind: vorn's idle heap
# and its heap once zlib is loaded, beside the engine shell collecting its
# own idle heap (the floor) and the shell holding a heap of about vorn's
# size (the peer: what marking that much costs without the runtime). Each
# figure is the difference of two runs (N1 and N2 collections) divided by
# N2 - N1, so start-up cancels out. The live heap after a collection is
# printed beside it, so the cost per byte can be compared:
#   bench/engine/gc.sh [build directory]
set -e
out=${1:-out}
vorn="$out/vorn"
shell=${JS_SHELL:-js102}
n1=${N1:-4}
n2=${N2:-24}
command -v valgrind > /dev/null || { echo "gc.sh: valgrind is needed" >&2; exit 1; }
command -v "$shell" > /dev/null || { echo "gc.sh: no $shell" >&2; exit 1; }
[ -x "$vorn" ] || { echo "gc.sh: no $vorn (give the build directory)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-gc.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

# The shell's peer heap: objects, closures and strings, about 1.8 MB of
# arenas like vorn's after start-up.
cat > "$scratch/heap.js" << 'EOF'
var keep = [];
for (let i = 0; i < 3000; i++) {
  keep.push({ ['k' + i]: i, f: new Function('a', 'return a + ' + i),
              s: 'str' + i + 'x'.repeat(8) });
}
EOF

count() {
  valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.out" "$@" \
    2>&1 | awk '/Collected :/ { print $NF }'
}
# Writes $scratch/gcN.js: the prelude in $prelude, then N collections.
script() {
  { echo "$prelude"; echo "for (let i = 0; i < $1; i++) gc();"; } \
    > "$scratch/gc$1.js"
  echo "$scratch/gc$1.js"
}
# $1: label; $2: the heap's arena bytes; the rest: the command, to which
# the script file is appended.
row() {
  label=$1 heap=$2
  shift 2
  a=$(count "$@" "$(script "$n1")")
  b=$(count "$@" "$(script "$n2")")
  per=$(echo "$a $b" | awk -v d=$((n2 - n1)) '{ printf "%.0f", ($2 - $1) / d }')
  printf '%-34s %12s %10s %8s\n' "$label" "$per" "$heap" \
    "$(echo "$per $heap" | awk '{ printf "%.1f", $1 / $2 }')"
}
vorn_heap() {
  "$vorn" --expose-gc -e "$prelude; gc(); const s = require('v8')
    .getHeapSpaceStatistics().find((x) => x.space_name === 'old_space');
    console.log(s.space_used_size)"
}
shell_heap() {
  "$shell" -e "$prelude" -e "gc(); print(gcparam('gcBytes'))"
}

printf '%-34s %12s %10s %8s\n' "full collection" instructions "heap B" "per B"
prelude=''
row "vorn, idle" "$(vorn_heap)" "$vorn" --expose-gc
prelude="require('zlib')"
row "vorn, zlib loaded" "$(vorn_heap)" "$vorn" --expose-gc
prelude=''
row "$shell, idle (floor)" "$(shell_heap)" "$shell" -f
prelude=$(cat "$scratch/heap.js")
row "$shell, heap of vorn's size (peer)" "$(shell_heap)" "$shell" -f
echo "vorn's gc() is a shrinking collection, the shell's a normal one"
