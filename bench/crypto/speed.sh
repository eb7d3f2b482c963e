# `openssl speed` as a peer of bench/crypto's rows (source this file).
#
#   speed COUNT FIELD ARGS...
#
# prints the seconds COUNT operations take at the rate in field FIELD
# (counted from the end of `openssl speed -elapsed -seconds 1 ARGS...`'s
# last line, 0 = last); a rate given in kilobytes (a "k" suffix) is read
# as bytes a second, so COUNT is then a count of bytes.
speed() {
  _count=$1 _field=$2
  shift 2
  openssl speed -elapsed -seconds 1 "$@" 2>/dev/null | tail -n 1 | awk -v n="$_count" -v f="$_field" '
    { r = $(NF - f); k = r ~ /k$/; r += 0; if (k) r *= 1000; printf "%.6f\n", n / r }'
}
