# Shell helpers of the start-up benchmarks, sourced by their run.sh.
now() { date +%s%N; }
# wall microseconds of one run of the command
elapsed() {
  start=$(now); "$@" > /dev/null; end=$(now)
  echo $(( (end - start) / 1000 ))
}
min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
