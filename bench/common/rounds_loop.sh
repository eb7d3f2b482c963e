# Interleaved rounds for the benchmarks that compare one vorn command with
# its floor and a peer, sourced by their run.sh. A round runs every command
# once in turn (A F P A F P ...), so a change in the machine's load moves
# all of them alike; what is reported is the per-round ratio.

# rounds_run N FILE CMD...: runs the shell commands, each of which prints
# one number, N rounds in turn; appends to FILE one line per round holding
# the numbers in command order.
rounds_run() {
  _n=$1 _file=$2
  shift 2
  for _round in $(seq "$_n"); do
    _line=
    for _cmd in "$@"; do
      _value=$(eval "$_cmd") || { echo "failed: $_cmd" >&2; return 1; }
      _line="$_line $_value"
    done
    echo "$_line" >> "$_file"
  done
}

# rounds_ratio FILE A B: the median and the range of column A / column B
# (1-based) over the rounds in FILE, as "median (min-max)".
rounds_ratio() {
  awk -v a="$2" -v b="$3" '{ r[NR] = $a / $b }
    END {
      n = NR
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
      m = (n % 2) ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
      printf "%.2fx (%.2f-%.2f)", m, r[1], r[n]
    }' "$1"
}

# rounds_median FILE A: the median of column A.
rounds_median() {
  awk -v a="$2" '{ v[NR] = $a }
    END {
      n = NR
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "%.1f", m
    }' "$1"
}
