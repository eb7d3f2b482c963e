#!/bin/sh
# Diagnostic reports: one report of a process holding 2,000 loopback TCP
# connections (4,000 sockets, two reverse lookups each) beside 2,000
# dns.lookupService calls made one after another in the same process (the
# target: at most 1.5x), and the C floor (report_floor: the lookups and
# lines alone), interleaved for `rounds` rounds; then one compact report
# of an idle process, printed, with its time:
#   bench/report/run.sh [build-dir] [rounds] [connections]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
rounds=${2:-5}
count=${3:-2000}
vorn="$out/vorn"
floor="$out/report_floor"
. "$here/../common/rounds.sh"
need "$vorn" "$floor"
scratch report

file="$scratch/rounds"
rounds_run "$rounds" "$file" \
  "'$vorn' '$here/report.js' report $count 2>/dev/null" \
  "'$vorn' '$here/report.js' lookup $count" \
  "'$floor' $count"
row='%-11s %10s %12s %8s  %-18s %-18s %s\n'
printf "$row" "$count conns" "report ms" "lookups ms" "C ms" \
  "report / lookups" "report / C" "target"
printf "$row" "" \
  "$(rounds_median "$file" 1)" "$(rounds_median "$file" 2)" \
  "$(rounds_median "$file" 3)" \
  "$(rounds_ratio "$file" 1 2)" "$(rounds_ratio "$file" 1 3)" "<=1.5x_lookups"

echo
echo "A compact report of an idle process:"
"$vorn" "$here/report.js" idle 2>/dev/null | sed '$s/^/ms: /'
