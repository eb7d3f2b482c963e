# Instruction counts under callgrind for the per-module benchmarks, sourced
# by their instructions.sh, which set `scratch` (a directory of their own)
# and `runs`.

# count CMD...: "all main" instructions of one run (every thread, and the
# first thread alone).
count() {
  rm -f "$scratch"/cg.*
  valgrind --tool=callgrind --separate-threads=yes --dump-instr=no \
    --callgrind-out-file="$scratch/cg.%p" "$@" > /dev/null 2>&1
  awk '/^summary:/ { all += $2; if (FILENAME ~ /-01$/) main = $2 }
       END { print all, main }' "$scratch"/cg.*
}
# median CMD...: the median of RUNS counts, both columns.
median() {
  i=0
  while [ "$i" -lt "$runs" ]; do count "$@"; i=$((i + 1)); done |
    sort -n | awk '{ a[NR] = $1; m[NR] = $2 }
      END { k = int((NR + 1) / 2); print a[k], m[k] }'
}
