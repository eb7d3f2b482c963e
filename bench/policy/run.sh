#!/bin/sh
# What a policy costs: requiring bench/require's tree of 2,000 modules under
# a manifest that lists every file's sha384 integrity, against the same run
# without a policy. The floor is sha384sum hashing the same files; the
# target is the added time at most 1.2x the floor's. Interleaved rounds:
#   bench/policy/run.sh [build-dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
need "$out/vorn"
scratch policy
cc -O2 -o "$scratch/wall" "$here/../common/wall.c"
tree="$scratch/tree"
"$out/vorn" "$here/../require/make_tree.js" "$tree" 20 100
"$out/vorn" "$here/make_manifest.js" "$tree" > "$scratch/files"
count=$(wc -l < "$scratch/files")

w() { "$scratch/wall" "$@" | cut -d' ' -f1; }
rounds_run "$ROUNDS" "$scratch/r" \
  "w '$out/vorn' --no-warnings --experimental-policy='$tree/policy.json' '$tree/main.js'" \
  "w '$out/vorn' '$tree/main.js'" \
  "cd '$tree' && w xargs -a '$scratch/files' sha384sum"
# Column 4: the time the policy adds.
awk '{ print $0, $1 - $2 }' "$scratch/r" > "$scratch/net"
ms() { awk -v u="$(rounds_median "$scratch/net" "$1")" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
echo "require $count files, $ROUNDS rounds (medians)"
printf '%-28s %10s %10s %10s\n' "" "policy" "none" "sha384sum"
printf '%-28s %10s %10s %10s\n' "wall" "$(ms 1)" "$(ms 2)" "$(ms 3)"
printf '%-28s %10s\n' "added by the policy" "$(ms 4)"
echo "added / floor $(rounds_ratio "$scratch/net" 4 3)  target <= 1.2x"
