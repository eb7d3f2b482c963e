#!/bin/sh
# Trace events: 200,000 fs.statSync calls recorded in "vorn.fs.sync" and
# with tracing on for an unrelated category, each against the same calls
# with tracing off in the same round; beside the C floor (trace_floor,
# stat() alone and between two JSON events written to a buffered file) and
# strace recording the floor's stat calls to a file. Interleaved rounds:
#   bench/trace/run.sh [build-dir] [rounds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
ROUNDS=${2:-7}
vorn="$out/vorn"
floor="$out/trace_floor"
. "$here/../common/rounds.sh"
need "$vorn" "$floor"
command -v strace > /dev/null || { echo "strace not found" >&2; exit 1; }
scratch trace
count=200000
js="$here/trace.js"
pattern="$scratch/vorn-\${rotation}.json"

row='%-10s %9s %9s %9s %9s  %-18s %-18s %-18s %s\n'
printf "$row" "case" "vorn ns" "off ns" "C ns" "strace ns" \
  "vorn / off" "vorn / C" "vorn / strace" "target"
# case, tracing options, floor mode, target
while read -r name categories mode target; do
  file="$scratch/$name"
  rounds_run "$ROUNDS" "$file" \
    "'$vorn' --trace-event-categories $categories --trace-event-file-pattern '$pattern' '$js' $count" \
    "'$vorn' '$js' $count" \
    "'$floor' $mode $count '$scratch/floor.json'" \
    "strace -qq -o '$scratch/strace.log' -e trace=newfstatat,stat '$floor' plain $count"
  printf "$row" "$name" \
    "$(rounds_median "$file" 1 %.1f)" "$(rounds_median "$file" 2 %.1f)" \
    "$(rounds_median "$file" 3 %.1f)" "$(rounds_median "$file" 4 %.1f)" \
    "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" \
    "$(rounds_ratio "$file" 1 4)" "$target"
done <<CASES
recorded vorn.fs.sync traced <=1.5x_off
unrelated vorn.http plain <=1.05x_off
CASES
echo "(recorded: every statSync between a begin and an end event written to the trace file; unrelated: tracing on, the fs category not recorded; off: no tracing options)"
