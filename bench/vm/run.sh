#!/bin/sh
# vm contexts, scripts and timeouts; one run prints each pair and its ratio
# (lower is better):
#   bench/vm/run.sh [build directory]
#   - createContext() against newGlobal() in the js102 shell, the same
#     engine's own context creation (target at most 2x);
#   - one cached Script run 100,000 times by runInContext against
#     runInThisContext (target at most 2x);
#   - a script of about 1 ms run 10,000 times with timeout: 1000 against
#     without (target at most 1.1x: the watchdog thread of each run).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
js102=${JS102:-js102}

contexts=${VM_BENCH_CONTEXTS:-2000}
runs=${VM_BENCH_RUNS:-100000}
timed_runs=${VM_BENCH_TIMED_RUNS:-10000}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-vm-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# seconds printed by one measurement of vm_bench.js
measure() { "$vorn" "$here/vm_bench.js" "$1" "$2" | awk '{ print $2 }'; }

report() {  # name, first label, first seconds, second label, second seconds
  printf '%-52s %s %8.3fs  %s %8.3fs  ratio %5.2f\n' "$1" "$2" "$3" "$4" "$5" \
    "$(echo "$3 / $5" | bc -l)"
}

cat > "$scratch/new_global.js" <<EOF
var start = dateNow();
for (var i = 0; i < $contexts; i++) newGlobal();
print((dateNow() - start) / 1000);
EOF
report "$contexts x createContext() vs js102 newGlobal()" \
  vorn "$(measure createContext "$contexts")" \
  js102 "$("$js102" "$scratch/new_global.js")"

this=$(measure runInThisContext "$runs")
report "$runs x runInContext vs runInThisContext" \
  ctx "$(measure runInContext "$runs")" this "$this"
# The floor: the same run touching no global (each global name a script
# reads or writes in a vm context costs two interceptor calls).
report "$runs x runInContext, no globals vs runInThisContext" \
  ctx "$(measure runInContextNoGlobals "$runs")" this "$this"

report "$timed_runs x 1 ms script, timeout 1000 vs none" \
  timeout "$(measure timeout "$timed_runs")" \
  none "$(measure noTimeout "$timed_runs")"
