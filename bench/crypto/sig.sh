#!/bin/sh
# Signatures and key pairs: vorn's operations per second beside the C floor
# (bench/crypto/sig_floor.c) and `openssl speed`, each from one run:
#   bench/crypto/sig.sh [build directory] [scratch directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-sig-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

floor="$scratch/sig_floor"
cc -O2 -o "$floor" "$here/sig_floor.c" -lcrypto

rate() { echo "$1 / $2" | bc -l; }  # count, seconds
row() {  # name, target, count, vorn seconds, floor seconds, peer rate
  v=$(rate "$3" "$4")
  f=$(rate "$3" "$5")
  printf '%-40s vorn %9.0f/s  floor %9.0f/s  openssl speed %9.0f/s  ratio %5.2f  (target %s)\n' \
    "$1" "$v" "$f" "$6" "$(echo "$f / $v" | bc -l)" "$2"
}
# The last two numbers of `openssl speed`'s last line: sign/s and verify/s.
speed() { openssl speed -seconds 2 "$1" 2>/dev/null | tail -n 1 | awk '{ print $(NF-1), $NF }'; }

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$scratch/rsa.pem" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$scratch/p256.pem" 2>/dev/null
openssl genpkey -algorithm ED25519 -out "$scratch/ed25519.pem" 2>/dev/null

for spec in "rsa rsa2048 RSA-2048/sha256 2000 20000" \
            "p256 ecdsap256 'ECDSA P-256/sha256' 20000 20000" \
            "ed25519 ed25519 Ed25519 20000 20000"; do
  eval "set -- $spec"
  key="$scratch/$1.pem"
  peer=$(speed "$2")
  row "$3 sign" 1.3x "$4" "$("$vorn" "$here/sig_bench.js" sign "$key" "$4")" \
    "$("$floor" sign "$key" "$4")" "${peer% *}"
  row "$3 verify" 1.3x "$5" "$("$vorn" "$here/sig_bench.js" verify "$key" "$5")" \
    "$("$floor" verify "$key" "$5")" "${peer#* }"
done

for type in ed25519 ec; do
  if "$vorn" -e "require('crypto').generateKeyPairSync('$type', { namedCurve: 'P-256' })" 2>/dev/null; then
    row "generateKeyPairSync $type" 1.5x 20000 \
      "$("$vorn" "$here/sig_bench.js" keygen $type 20000)" "$("$floor" keygen $type 20000)" 0
  else
    echo "generateKeyPairSync $type: not in this build"
  fi
done

# A callback per signature on a 4-thread pool against the synchronous rate.
sync=$("$vorn" "$here/sig_bench.js" sign "$scratch/rsa.pem" 2000)
async=$(UV_THREADPOOL_SIZE=4 "$vorn" "$here/sig_bench.js" signAsync "$scratch/rsa.pem" 2000 64)
printf '%-40s sync %9.0f/s  async %9.0f/s  speed-up %5.2f  (target 3x)\n' \
  "RSA-2048 sign, callback, 64 in flight" "$(rate 2000 "$sync")" "$(rate 2000 "$async")" \
  "$(echo "$sync / $async" | bc -l)"
