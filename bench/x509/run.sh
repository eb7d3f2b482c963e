#!/bin/sh
# X.509 certificates and secure contexts: vorn beside the C floor
# (floor.c: the same OpenSSL calls with nothing around them), in
# interleaved rounds, each side timed inside its process:
#   bench/x509/run.sh [build directory] [scratch directory]
# ROUNDS (default 7); each line gives the median and min-max of the
# per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch x509 "$2"
cc -O2 -o "$scratch/floor" "$here/floor.c" -lssl -lcrypto
# The compiled-in roots, the texts both sides parse.
"$vorn" --expose-internals --no-warnings -e \
  "process.stdout.write(require('internal/test/binding').internalBinding('crypto').getRootCertificates().join(''))" \
  > "$scratch/roots.pem"
js="'$vorn' --expose-internals --no-warnings '$here/x509_bench.js'"
floor="'$scratch/floor'"

echo "$ROUNDS rounds"
compare "140 roots x 50: parse, fingerprint256, subject" "<= 2x" \
  "$js parse '$scratch/roots.pem' 50" "$floor parse '$scratch/roots.pem' 50" \
  "" ""
compare "1000 contexts: init and addRootCerts" "<= 2x SSL_CTX_new" \
  "$js contexts 1000" "$floor contexts 1000" \
  "" ""
