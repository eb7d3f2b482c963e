#!/bin/sh
# Signatures and key pairs: vorn beside the C floor (bench/crypto/sig_floor.c)
# and `openssl speed` (its rate turned into the seconds as many operations
# take), in interleaved rounds; each side times COUNT operations:
#   bench/crypto/sig.sh [build directory] [scratch directory]
# ROUNDS (default 7); each line gives the median and min-max of the
# per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
. "$here/speed.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch sig "$2"
cc -O2 -o "$scratch/sig_floor" "$here/sig_floor.c" -lcrypto
js="'$vorn' '$here/sig_bench.js'"
floor="'$scratch/sig_floor'"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$scratch/rsa.pem" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$scratch/p256.pem" 2>/dev/null
openssl genpkey -algorithm ED25519 -out "$scratch/ed25519.pem" 2>/dev/null

for spec in "rsa rsa2048 RSA-2048/sha256 500 5000" \
            "p256 ecdsap256 'ECDSA P-256/sha256' 5000 5000" \
            "ed25519 ed25519 Ed25519 5000 5000"; do
  eval "set -- $spec"
  key="'$scratch/$1.pem'"
  compare "$4 $3 sign" "<= 1.3x" "$js sign $key $4" "$floor sign $key $4" \
    "speed" "speed $4 1 $2"
  compare "$5 $3 verify" "<= 1.3x" "$js verify $key $5" "$floor verify $key $5" \
    "speed" "speed $5 0 $2"
done

for type in ed25519 ec; do
  compare "5000 generateKeyPairSync $type" "<= 1.5x" \
    "$js keygen $type 5000" "$floor keygen $type 5000"
done

# A callback per signature on a 4-thread pool against the synchronous rate:
# the ratio printed is the speed-up, synchronous time / pooled time.
rounds=$(mktemp)
rounds_run "$ROUNDS" "$rounds" "$js sign '$scratch/rsa.pem' 1000" \
  "UV_THREADPOOL_SIZE=4 $js signAsync '$scratch/rsa.pem' 1000 64"
printf '%-38s speed-up %s  target >= 3x\n' "1000 RSA-2048 sign, callback, 64 in flight" \
  "$(rounds_ratio "$rounds" 1 2)"
rm -f "$rounds"
