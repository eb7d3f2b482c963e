# Interleaved rounds for the benchmarks' run.sh scripts (source this file).
#
#   compare NAME TARGET VORN FLOOR PEER_NAME PEER
#
# VORN, FLOOR and PEER are shell commands (run with eval) that each print
# one figure on their last line of output: seconds, unless FIGURE=rate was
# set, in which case a rate (higher is better; the ratios are then
# floor / vorn, so that above 1 still means vorn is slower). They run in
# the order vorn, floor, peer, ROUNDS times (default 7), so that a load
# that comes and goes on the machine touches all three alike. Printed: the
# median figure of each, and the median and min-max of the per-round
# ratios vorn / floor and vorn / peer. An empty PEER leaves its column out;
# a command that prints nothing fails the benchmark.
#
#   wall CMD...     runs CMD with its output thrown away and prints its
#                   wall time in seconds (for whole-process peers)
#   need FILE...    stops the script unless every FILE is executable
#   scratch NAME [DIR]  sets $scratch to a fresh directory under DIR
#                   (default $TMPDIR), removed when the script exits

ROUNDS=${ROUNDS:-7}
FIGURE=${FIGURE:-seconds}

wall() {
  _start=$(date +%s%N)
  "$@" > /dev/null
  _end=$(date +%s%N)
  awk -v a="$_start" -v b="$_end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

need() {
  for _f; do
    [ -x "$_f" ] || { echo "no $_f: build first" >&2; exit 1; }
  done
}

scratch() {
  scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-$1-bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# Last line of a command's output; fails when there is none.
_figure() {
  _out=$(eval "$1" | tail -n 1)
  if [ -z "$_out" ]; then
    echo "rounds.sh: no figure from: $1" >&2
    return 1
  fi
  echo "$_out"
}

compare() {
  _name=$1 _target=$2 _vorn=$3 _floor=$4 _peer_name=$5 _peer=$6
  _v="" _f="" _p=""
  _i=0
  while [ "$_i" -lt "$ROUNDS" ]; do
    _v="$_v $(_figure "$_vorn")" || return 1
    _f="$_f $(_figure "$_floor")" || return 1
    if [ -n "$_peer" ]; then _p="$_p $(_figure "$_peer")" || return 1; fi
    _i=$((_i + 1))
  done
  awk -v name="$_name" -v target="$_target" -v v="$_v" -v f="$_f" \
      -v p="$_p" -v peer="$_peer_name" -v figure="$FIGURE" '
    function sort(a, n,   i, j, t) {
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
          t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
        }
    }
    function median(a, n) {
      sort(a, n)
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    # median and min-max of the per-round ratios of x against y
    function ratios(x, y, n,   r, i, m) {
      for (i = 1; i <= n; i++)
        r[i] = figure == "rate" ? y[i] / x[i] : x[i] / y[i]
      m = median(r, n)
      return sprintf("%5.2fx (%.2f-%.2f)", m, r[1], r[n])
    }
    function fmt(x) { return figure == "rate" ? sprintf("%10.0f/s", x) : sprintf("%8.4fs", x) }
    BEGIN {
      n = split(v, vs, " "); split(f, fs, " "); np = split(p, ps, " ")
      line = sprintf("%-38s /floor %s", name, ratios(vs, fs, n))
      if (np) line = line sprintf("  /%s %s", peer, ratios(vs, ps, n))
      if (target != "") line = line sprintf("  target %s", target)
      for (i = 1; i <= n; i++) { a[i] = vs[i]; b[i] = fs[i]; c[i] = ps[i] }
      line = line sprintf("\n%-38s   vorn %s  floor %s", "", fmt(median(a, n)), fmt(median(b, n)))
      if (np) line = line sprintf("  %s %s", peer, fmt(median(c, n)))
      print line
    }'
}
