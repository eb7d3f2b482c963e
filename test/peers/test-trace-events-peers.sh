#!/usr/bin/env bash
# Trace files read by Python's json module and by jq: a million fs events
# from four threads across three rotated files, each exactly once and in
# order per thread, with timestamps on the test's own monotonic clock.
# Usage: test-trace-events-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/trace_events
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# 4 threads x 140000 calls x 2 events: past two full files of 524288.
count=140000
stamps=$("$vorn" --trace-event-categories vorn.fs.sync \
  --trace-event-file-pattern 'run-${pid}-${rotation}.json' \
  "$fixtures/four_threads.js" "$count")
read -r before after <<<"$stamps"
files=(run-*-1.json run-*-2.json run-*-3.json)
for f in "${files[@]}"; do [ -f "$f" ] || fail "missing $f"; done
[ ! -e "$(echo run-*-4.json)" ] || fail "a fourth file"
python_total=$(python3 "$fixtures/check_trace.py" "$before" "$after" "$count" 4 \
  "${files[@]}") || fail "python check"

# jq reads every file whole, checks the fields and counts the same events;
# the first two files are full ones.
jq_total=0
index=0
for f in "${files[@]}"; do
  read -r n fields < <(jq -r '.traceEvents | "\(length) \(all(has("pid") and has("tid") and has("ts") and has("ph") and has("cat") and has("name")))"' "$f") ||
    fail "jq cannot read $f"
  [ "$fields" = true ] || fail "jq: fields missing in $f"
  if [ $index -lt 2 ] && [ "$n" -lt 524288 ]; then fail "$f holds only $n events"; fi
  jq_total=$((jq_total + n))
  index=$((index + 1))
done
[ "$jq_total" = "$python_total" ] || fail "jq counted $jq_total, python $python_total"
echo "ok: $python_total events in ${#files[@]} files"
