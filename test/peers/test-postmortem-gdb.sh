#!/usr/bin/env bash
# The post-mortem symbols: nm lists the fourteen vorndbg_ symbols with their
# sizes, and gdb, stopped at vorn's process.abort(), walks the environment's
# handle-wrap and request-wrap lists by those symbols alone and finds every
# handle the script opened and its pending request.
# Usage: test-postmortem-gdb.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/postmortem
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

library=$(dirname "$vorn")/libdezoz2.so
[ -f "$library" ] || library=$(ldd "$vorn" | awk '/libdezoz2/ { print $3 }')
nm -D -S --defined-only "$library" | awk '$4 ~ /^vorndbg_/ { print $4, $2 }' |
  sort > "$work/symbols"
count=$(wc -l < "$work/symbols")
[ "$count" = 14 ] || fail "$count vorndbg_ symbols: $(cat "$work/symbols")"
while read -r name size; do
  case $name in
    vorndbg_const_*) want=0000000000000004 ;;
    *) want=0000000000000008 ;;
  esac
  [ "$size" = "$want" ] || fail "$name has size $size"
done < "$work/symbols"

mkfifo "$work/fifo"
gdb -q -batch -nx \
  -ex "set pagination off" \
  -ex "handle SIGUSR2 nostop noprint pass" \
  -ex "run" \
  -ex "python ADDRESS_FILE = '$work/address'" \
  -ex "source $fixtures/walk_lists.py" \
  --args "$vorn" --expose-internals "$fixtures/open-and-abort.js" \
    "$work/address" "$work/fifo" "$work/socket" > "$work/gdb.out" 2>&1 || true
[ -s "$work/address" ] || fail "no environment address: $(tail -5 "$work/gdb.out")"
grep -q "SIGABRT" "$work/gdb.out" || fail "did not stop at the abort: $(tail -5 "$work/gdb.out")"

for class in vorn::TCPWrap vorn::PipeWrap vorn::UDPWrap 'vorn::.*SignalWrap'; do
  grep -q "^handle $class object=yes$" "$work/gdb.out" ||
    fail "no $class on the handle list: $(grep '^handle\|^request' "$work/gdb.out")"
done
grep -q "^request vorn::fs::FSReqCallback object=yes$" "$work/gdb.out" ||
  fail "no pending file-system request: $(grep '^handle\|^request' "$work/gdb.out")"
echo ok
