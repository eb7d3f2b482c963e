#!/bin/sh
# Runs the public-surface fuzzer over a range of seeds, one process each:
#   api_fuzz.sh /path/to/vorn FIRST LAST CALLS [SECONDS] [SCOPE]
# A process that dies by a signal, fails a native check, ends with a fatal
# error or outlives SECONDS fails the run; its log's last line names the
# call, which `vorn api_fuzz.js --seed N --one K` makes alone.
vorn=$1
first=$2
last=$3
calls=$4
limit=${5:-60}
scope=${6:-all}
here=$(cd "$(dirname "$0")" && pwd)
# The fuzzer ends with process.reallyExit, which skips the teardown that
# frees the engine's templates: in a sanitizer build those would be
# reported as leaks, which is not what is looked for here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
logs=$(mktemp -d)
# Hostile numbers include 0, so calls such as fchmod and futimes reach the
# standard descriptors: those are scratch files, never the machine's
# /dev/null (which a root run would otherwise change).
: > "$logs/stdin"
failed=0
seed=$first
while [ "$seed" -le "$last" ]; do
  timeout -s KILL "$limit" "$vorn" "$here/api_fuzz.js" --seed "$seed" --calls "$calls" \
    --scope "$scope" --log "$logs/$seed.log" < "$logs/stdin" > "$logs/$seed.out" 2> "$logs/$seed.err"
  rc=$?
  if [ "$rc" -ne 0 ] || [ "$(tail -n 1 "$logs/$seed.log")" != done ]; then
    failed=1
    echo "seed $seed: exit status $rc after: $(tail -n 1 "$logs/$seed.log")"
    grep -m 3 -e 'Assertion' -e 'FATAL' -e 'corrupted' "$logs/$seed.err"
  fi
  rm -f "$logs/$seed.out"
  seed=$((seed + 1))
done
rm -rf "$logs"
exit $failed
