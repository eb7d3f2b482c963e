#!/bin/sh
# Line reading: `for await (const line of rl)` over a file of 80-byte lines
# (default 1 GiB) in vorn, beside the C floor (bench/readline/lines_floor,
# read and memchr) and Perl's line loop on the same file, in one run:
#   bench/readline/run.sh [build directory] [size] [scratch directory]
# Prints each time, lines per second and the ratios vorn / floor and
# vorn / perl (lower is better; the target is vorn / perl <= 2), and the
# engine's own floor for the loop: as many for-await steps over an iterator
# whose lines are already there.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
size=${2:-1G}
vorn="$out/vorn"
floor="$out/lines_floor"
[ -x "$vorn" ] && [ -x "$floor" ] || { echo "build first: no $vorn or $floor" >&2; exit 1; }
command -v perl >/dev/null || { echo "perl is needed" >&2; exit 1; }
scratch=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/vorn-readline-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

file="$scratch/lines.txt"
# 79 characters and a line feed: numbered lines of words.
seq 1 100000000 | awk '{ printf "%08d the quick brown fox jumps over the lazy dog, then the quick brown cats\n", $1 }' |
  head -c "$size" > "$file"
expected=$(wc -l < "$file")

now() { date +%s.%N; }
# timed VAR CMD...: runs CMD, stores its seconds in VAR and checks the count.
timed() {
  var=$1
  shift
  start=$(now)
  result=$("$@")
  end=$(now)
  count=${result%% *}
  [ "$count" -eq "$expected" ] || [ "$count" -eq "$((expected + 1))" ] ||
    { echo "$*: counted $count lines, expected $expected" >&2; exit 1; }
  eval "$var=\$(echo \"\$end - \$start\" | bc -l)"
}

timed floor_s "$floor" "$file"
timed perl_s perl -ne 'END { print $. }' "$file"
timed vorn_s "$vorn" "$here/lines.js" "$file"

start=$(now)
"$vorn" "$here/lines.js" --await-floor "$expected" > /dev/null
await_s=$(echo "$(now) - $start" | bc -l)

lines_per_s() { echo "$expected / $1" | bc; }
printf '%-34s %9s %14s\n' "reader ($expected lines)" seconds lines/s
printf '%-34s %9.3f %14d\n' "C floor (read + memchr)" "$floor_s" "$(lines_per_s "$floor_s")"
printf '%-34s %9.3f %14d\n' "perl -ne 'END { print \$. }'" "$perl_s" "$(lines_per_s "$perl_s")"
printf '%-34s %9.3f %14d\n' "vorn for await (line of rl)" "$vorn_s" "$(lines_per_s "$vorn_s")"
printf '%-34s %9.3f %14d\n' "vorn for await, lines ready" "$await_s" "$(lines_per_s "$await_s")"
printf 'vorn / floor %.2f   vorn / perl %.2f\n' \
  "$(echo "$vorn_s / $floor_s" | bc -l)" "$(echo "$vorn_s / $perl_s" | bc -l)"
