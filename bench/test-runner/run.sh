#!/bin/sh
# `vorn --test` over generated test files beside its C floor (floor.c: one
# vorn child per file, as many at a time as the runner runs, output read to
# the end) and beside `prove -j N --exec vorn`, the same files with the same
# N, in interleaved rounds, all timed as whole runs:
#   bench/test-runner/run.sh [build directory]
# FILES (default 200) files of TESTS (default 10) tests each; ROUNDS
# (default 7); each line gives the median and min-max of the per-round
# ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn=$(cd "$(dirname "$out/vorn")" && pwd)/vorn
files=${FILES:-200}
tests=${TESTS:-10}
need "$vorn"
command -v prove > /dev/null || { echo "no prove: run tools/install-deps.sh" >&2; exit 1; }
scratch test-runner
cc -O2 -o "$scratch/floor" "$here/floor.c"

# The runner's concurrency: the CPUs less one.
jobs=$(( $(nproc) - 1 ))
[ "$jobs" -ge 1 ] || jobs=1

mkdir "$scratch/test"
i=0
while [ "$i" -lt "$files" ]; do
  {
    echo "'use strict';"
    echo "const test = require('vorn:test');"
    echo "const assert = require('assert');"
    t=0
    while [ "$t" -lt "$tests" ]; do
      echo "test('file $i test $t', () => { assert.strictEqual($t + 1, $((t + 1))); });"
      t=$((t + 1))
    done
  } > "$scratch/test/file-$i.js"
  i=$((i + 1))
done

cd "$scratch"
echo "$ROUNDS rounds, $files files of $tests tests, $jobs at a time"
compare "vorn --test" "<= 1.2x prove" \
  "wall '$vorn' --test" \
  "'$scratch/floor' $jobs '$vorn' test/*.js" \
  "prove -j$jobs" "wall prove -j$jobs --exec '$vorn' test/*.js"
