#!/bin/sh
# Web Crypto: crypto.subtle beside the C floor (webcrypto_floor.c, and
# floor.c and sig_floor.c for PBKDF2 and signatures) and `openssl speed`,
# in interleaved rounds:
#   bench/crypto/webcrypto.sh [build directory] [scratch directory]
# vorn runs a one-thread pool (UV_THREADPOOL_SIZE=1), so that every side
# spends one core on the cryptography and what shows is what a promise, a
# job and its copy of the input add. ROUNDS (default 7); each line gives
# the median and min-max of the per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
. "$here/speed.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch webcrypto "$2"
cc -O2 -o "$scratch/webcrypto_floor" "$here/webcrypto_floor.c" -lcrypto
cc -O2 -o "$scratch/floor" "$here/floor.c" -lcrypto
cc -O2 -o "$scratch/sig_floor" "$here/sig_floor.c" -lcrypto
js="UV_THREADPOOL_SIZE=1 '$vorn' --no-warnings '$here/webcrypto_bench.js'"
floor="'$scratch/webcrypto_floor'"

echo "$ROUNDS rounds"
compare "1024 subtle.digest SHA-256 of 1 MiB, 16 in flight" "<= 1.3x" \
  "$js digest 1024 16" "$floor digest 1024" \
  "speed" "speed $((1024 * 1048576)) 0 -bytes 16384 sha256"
compare "1024 subtle.encrypt AES-256-GCM of 1 MiB, 16 in flight" "<= 1.3x" \
  "$js encrypt 1024 16" "$floor gcm 1024" \
  "speed" "speed $((1024 * 1048576)) 0 -bytes 16384 -evp aes-256-gcm"

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$scratch/p256.pem" 2>/dev/null
openssl genpkey -algorithm ED25519 -out "$scratch/ed25519.pem" 2>/dev/null
for spec in "p256 ecdsap256 'ECDSA P-256'" "ed25519 ed25519 Ed25519"; do
  eval "set -- $spec"
  key="'$scratch/$1.pem'"
  compare "5000 subtle.sign $3, 64 in flight" "<= 1.5x speed" \
    "$js sign $key 5000 64" "'$scratch/sig_floor' sign $key 5000" \
    "speed" "speed 5000 1 $2"
done

compare "subtle.deriveBits PBKDF2-SHA256, 600000 iterations" "<= 1.05x" \
  "$js pbkdf2 600000" "'$scratch/floor' pbkdf2 600000"

# 64-byte digests through Web Crypto beside the synchronous one-shot hash:
# the ratio is subtle.digest's time over createHash's for as many calls.
rounds=$(mktemp)
rounds_run "$ROUNDS" "$rounds" "$js digest64 100000 16" "$js hash64 100000"
printf '%-56s %s  (%s and %s s)\n' "100000 subtle.digest of 64 bytes / createHash" \
  "$(rounds_ratio "$rounds" 1 2)" "$(rounds_median "$rounds" 1 %.3f)" \
  "$(rounds_median "$rounds" 2 %.3f)"
rm -f "$rounds"
