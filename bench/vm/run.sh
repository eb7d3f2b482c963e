#!/bin/sh
# vm contexts, scripts and timeouts, each loop timed inside the process,
# beside js102 doing the same with the engine alone (shell.js: no C program
# can make a context or run a script) and, where the target names one, the
# runtime's own path it is held against:
#   bench/vm/run.sh [build directory]
#   - createContext() against newGlobal() in js102 (target at most 2x);
#   - one cached Script run 100,000 times by runInContext, against a
#     function compiled in a second js102 global and against
#     runInThisContext (target at most 2x runInThisContext); again with a
#     script that touches no global name;
#   - a script of about 1 ms run 2,000 times with timeout: 1000, against
#     js102 running it as often and against vorn without a timeout (target
#     at most 1.1x: the watchdog of each run).
# ROUNDS (default 7) interleaved rounds; each row gives the median and
# min-max of the per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
shell=${JS102:-$(command -v js102)} || { echo "js102 not found" >&2; exit 1; }

contexts=${VM_BENCH_CONTEXTS:-2000}
runs=${VM_BENCH_RUNS:-100000}
timed_runs=${VM_BENCH_TIMED_RUNS:-2000}

v() { echo "'$vorn' '$here/vm_bench.js' $1 $2"; }
s() { echo "'$shell' '$here/shell.js' $1 $2"; }

echo "$ROUNDS rounds; floor: js102"
compare "$contexts x createContext()" "<= 2x floor" \
  "$(v createContext "$contexts")" "$(s newGlobal "$contexts")"
compare "$runs x runInContext" "<= 2x this" \
  "$(v runInContext "$runs")" "$(s inGlobal "$runs")" \
  this "$(v runInThisContext "$runs")"
compare "$runs x runInContext, no globals" "" \
  "$(v runInContextNoGlobals "$runs")" "$(s inGlobalNoGlobals "$runs")" \
  this "$(v runInThisContext "$runs")"
compare "$timed_runs x 1 ms script, timeout 1000" "<= 1.1x none" \
  "$(v timeout "$timed_runs")" "$(s busy "$timed_runs")" \
  none "$(v noTimeout "$timed_runs")"
