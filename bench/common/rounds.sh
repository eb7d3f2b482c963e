# Interleaved rounds for the benchmarks' run.sh scripts (source this file).
# A round runs every command once in turn (A F P A F P ...), so that a load
# that comes and goes on the machine touches all of them alike; what is
# reported is the median and min-max of the per-round ratios.
#
#   compare NAME TARGET VORN FLOOR PEER_NAME PEER
#
# VORN, FLOOR and PEER are shell commands (run with eval) that each print
# one figure on their last line of output: seconds, unless FIGURE=rate was
# set, in which case a rate (higher is better; the ratios are then
# floor / vorn, so that above 1 still means vorn is slower). They run
# ROUNDS times (default 7). Printed: the median figure of each, and the
# median and min-max of the per-round ratios vorn / floor and vorn / peer.
# An empty PEER leaves its column out; a command that prints nothing fails
# the benchmark.
#
# For tables of their own, the pieces compare is made of:
#   rounds_run N FILE CMD...   runs the commands N rounds in turn and
#                   appends to FILE one line per round holding their
#                   figures in command order
#   rounds_ratio FILE A B      "median (min-max)" of column A / column B
#                   (1-based; B / A when FIGURE=rate)
#   rounds_median FILE A [FORMAT]  the median of column A, printed with
#                   FORMAT (default %.1f)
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

rounds_run() {
  _n=$1 _file=$2
  shift 2
  _round=0
  while [ "$_round" -lt "$_n" ]; do
    _line=
    for _cmd; do
      _line="$_line $(_figure "$_cmd")" || return 1
    done
    echo "$_line" >> "$_file"
    _round=$((_round + 1))
  done
}

# The sorting and median that the summaries below share.
_rounds_awk='
  function sort(a, n,   i, j, t) {
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
        t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
      }
  }
  function median(a, n) {
    sort(a, n)
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }'

rounds_ratio() {
  awk -v a="$2" -v b="$3" -v figure="$FIGURE" "$_rounds_awk"'
    { r[NR] = figure == "rate" ? $b / $a : $a / $b }
    END { m = median(r, NR); printf "%.2fx (%.2f-%.2f)", m, r[1], r[NR] }' "$1"
}

rounds_median() {
  awk -v a="$2" -v format="${3:-%.1f}" "$_rounds_awk"'
    { v[NR] = $a }
    END { printf format, median(v, NR) }' "$1"
}

compare() {
  _name=$1 _target=$2 _vorn=$3 _floor=$4 _peer_name=$5 _peer=$6
  _rounds=$(mktemp)
  rounds_run "$ROUNDS" "$_rounds" "$_vorn" "$_floor" ${_peer:+"$_peer"} ||
    { rm -f "$_rounds"; return 1; }
  _line=$(printf '%-38s /floor %6s' "$_name" "$(rounds_ratio "$_rounds" 1 2)")
  [ -z "$_peer" ] || _line="$_line  /$_peer_name $(rounds_ratio "$_rounds" 1 3)"
  [ -z "$_target" ] || _line="$_line  target $_target"
  echo "$_line"
  awk -v figure="$FIGURE" -v peer="$_peer_name" -v np="${_peer:+1}" "$_rounds_awk"'
    function fmt(x) { return figure == "rate" ? sprintf("%10.0f/s", x) : sprintf("%8.4fs", x) }
    { v[NR] = $1; f[NR] = $2; p[NR] = $3 }
    END {
      line = sprintf("%-38s   vorn %s  floor %s", "", fmt(median(v, NR)), fmt(median(f, NR)))
      if (np) line = line sprintf("  %s %s", peer, fmt(median(p, NR)))
      print line
    }' "$_rounds"
  rm -f "$_rounds"
}
