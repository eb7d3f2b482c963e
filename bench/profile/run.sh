#!/bin/sh
# Profilers on a compute-bound script (profile.js), each process timed
# whole: plain, under --cpu-prof (1 ms), under --prof and under
# VORN_V8_COVERAGE, beside the C floor (profile_floor, the same work):
#   bench/profile/run.sh [build-dir] [rounds]
# Targets: --cpu-prof and --prof at most 1.2x plain, coverage at most 2x.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "${1:-out}" && pwd)
rounds=${2:-5}
vorn="$out/vorn"
floor="$out/profile_floor"
. "$here/../common/rounds.sh"
need "$vorn" "$floor"
scratch profile
cd "$scratch"

file="$scratch/rounds"
rounds_run "$rounds" "$file" \
  "wall '$vorn' '$here/profile.js'" \
  "wall '$vorn' --cpu-prof --cpu-prof-interval=1000 '$here/profile.js'" \
  "wall '$vorn' --prof '$here/profile.js'" \
  "VORN_V8_COVERAGE='$scratch/coverage' wall '$vorn' '$here/profile.js'" \
  "wall '$floor'"
row='%-9s %-22s %-22s %-22s %-22s\n'
printf "$row" "seconds" "plain" "--cpu-prof" "--prof" "coverage"
printf "$row" "" "$(rounds_median "$file" 1 %.3f)" "$(rounds_median "$file" 2 %.3f)" \
  "$(rounds_median "$file" 3 %.3f)" "$(rounds_median "$file" 4 %.3f)"
printf "$row" "/plain" "" "$(rounds_ratio "$file" 2 1)" "$(rounds_ratio "$file" 3 1)" \
  "$(rounds_ratio "$file" 4 1)"
printf "$row" "target" "" "<=1.2x" "<=1.2x" "<=2x"
printf "$row" "/floor" "$(rounds_ratio "$file" 1 5)" "" "" ""
echo "floor: $(rounds_median "$file" 5 %.3f) s (profile_floor)"
