#!/bin/sh
# Line reading: `for await (const line of rl)` over a file of 80-byte lines
# (default 32 MiB) in vorn, beside the C floor (bench/readline/lines_floor,
# read and memchr) and Perl's line loop on the same file, each a whole
# process; then the loop alone, as many for-await steps over an iterator
# whose lines are already there, timed inside the process, beside js102
# running the same loop (ready_lines.js, through shell.js); then both again
# over 64 MiB of 60-byte lines, beside a C getline loop. ROUNDS
# (default 7) interleaved rounds; each row gives the median and min-max of
# the per-round ratio (above 1: vorn is slower; the target is
# vorn / perl <= 2):
#   bench/readline/run.sh [build directory] [size] [scratch directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
size=${2:-32M}
vorn="$out/vorn"
floor="$out/lines_floor"
need "$vorn" "$floor" "$out/getline_floor"
command -v perl > /dev/null || { echo "perl is needed" >&2; exit 1; }
shell=$(command -v js102) || { echo "js102 not found" >&2; exit 1; }
scratch readline "$3"

file="$scratch/lines.txt"
# 79 characters and a line feed: numbered lines of words.
seq 1 100000000 | awk '{ printf "%08d the quick brown fox jumps over the lazy dog, then the quick brown cats\n", $1 }' |
  head -c "$size" > "$file"
expected=$(wc -l < "$file")

# counted CMD...: runs CMD, fails unless the line count it prints is the
# file's, and prints its wall time in seconds.
counted() {
  _start=$(date +%s%N)
  _count=$("$@")
  _end=$(date +%s%N)
  [ "$_count" -eq "$expected" ] || [ "$_count" -eq "$((expected + 1))" ] ||
    { echo "$*: counted $_count lines, expected $expected" >&2; return 1; }
  awk -v a="$_start" -v b="$_end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

echo "$expected lines of 80 bytes, $ROUNDS rounds"
compare "for await (line of rl)" "<= 2x perl" \
  "counted '$vorn' '$here/lines.js' '$file'" \
  "counted '$floor' '$file'" \
  perl "counted perl -ne 'END { print \$. }' '$file'"
compare "for await, lines ready" "" \
  "'$vorn' '$here/lines.js' --await-floor $expected" \
  "'$shell' -f '$here/ready_lines.js' '$here/shell.js' $expected"

# The same loop over 64 MiB (SHORT_SIZE) of 60-byte lines beside a C
# getline loop, a third more lines to the byte.
file="$scratch/short.txt"
seq 1 100000000 | awk '{ printf "%08d the quick brown fox jumps over the lazy dog, then th\n", $1 }' |
  head -c "${SHORT_SIZE:-64M}" > "$file"
expected=$(wc -l < "$file")
echo "$expected lines of 60 bytes, $ROUNDS rounds"
compare "for await (line of rl), 60-byte lines" "<= 15x getline" \
  "counted '$vorn' '$here/lines.js' '$file'" \
  "counted '$out/getline_floor' '$file'" \
  perl "counted perl -ne 'END { print \$. }' '$file'"
# The same number of for-await steps over lines already there (the loop
# alone, timed inside the process) beside the whole getline run and js102
# running that loop: what the steps cost before any line is read.
compare "for await, as many lines ready" "" \
  "'$vorn' '$here/lines.js' --await-floor $expected" \
  "counted '$out/getline_floor' '$file'" \
  js102 "'$shell' -f '$here/ready_lines.js' '$here/shell.js' $expected"
