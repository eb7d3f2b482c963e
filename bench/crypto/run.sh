#!/bin/sh
# crypto throughput of vorn beside its C floor (the same work over OpenSSL's
# EVP interface) and, where one exists, the openssl command; each row is one
# run of each side, timed inside each process, and the ratio vorn / floor:
#   bench/crypto/run.sh [build directory] [scratch directory]
# Needs a C compiler, OpenSSL's headers and 1 GiB free in the scratch
# directory (default: $TMPDIR).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
vorn="$out/vorn"
scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-crypto-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

floor="$scratch/floor"
cc -O2 -o "$floor" "$here/floor.c" -lcrypto

report() {  # name, target, vorn seconds, floor seconds
  printf '%-46s vorn %8.3fs  floor %8.3fs  ratio %5.2f  (target %s)\n' \
    "$1" "$3" "$4" "$(echo "$3 / $4" | bc -l)" "$2"
}
bench() { "$vorn" "$here/crypto_bench.js" "$@"; }

for name in sha256 sha512; do
  report "$name of 1 GiB in 64 KiB updates" 1.1x \
    "$(bench digest $name 1024)" "$("$floor" digest $name 1024)"
done

big="$scratch/big"
head -c $((1024 * 1024 * 1024)) /dev/zero > "$big"
cat "$big" > /dev/null
peer_start=$(date +%s.%N)
openssl dgst -sha256 "$big" > /dev/null
peer=$(echo "$(date +%s.%N) - $peer_start" | bc)
vorn_file=$(bench file sha256 "$big")
report "1 GiB file piped into createHash('sha256')" 1.3x \
  "$vorn_file" "$("$floor" file sha256 "$big")"
printf '%-46s vorn %8.3fs  openssl dgst %8.3fs  ratio %5.2f  (target 1.3x)\n' \
  "  ... beside openssl dgst -sha256" "$vorn_file" "$peer" \
  "$(echo "$vorn_file / $peer" | bc -l)"
rm -f "$big"

report "1e6 one-shot sha256 of 64 bytes" 4x \
  "$(bench oneshot sha256 1000000)" "$("$floor" oneshot sha256 1000000)"
random_floor=$("$floor" random 256)
report "256 MiB randomBytes in 64 KiB calls, sync" 1.2x \
  "$(bench random 256)" "$random_floor"
report "256 MiB randomBytes, async, 16 in flight" 1.5x \
  "$(bench randomAsync 256 16)" "$random_floor"
report "scryptSync N=16384 r=8 p=1, 20 times" 1.05x \
  "$(bench scrypt 16384 20)" "$("$floor" scrypt 16384 20)"

for name in aes-256-gcm aes-128-cbc chacha20-poly1305; do
  report "$name of 1 GiB in 64 KiB updates" 1.1x \
    "$(bench cipher $name 1024)" "$("$floor" cipher $name 1024)"
done
echo "  openssl speed -evp, 16 KiB blocks (bytes per second):"
for name in aes-256-gcm aes-128-cbc chacha20-poly1305; do
  openssl speed -seconds 1 -bytes 16384 -evp $name 2>/dev/null | tail -n 1 | sed 's/^/    /'
done
report "createHmac('sha256') of 1 GiB in 64 KiB updates" 1.1x \
  "$(bench hmac sha256 1024)" "$("$floor" hmac sha256 1024)"
report "pbkdf2Sync sha256, 600000 iterations" 1.05x \
  "$(bench pbkdf2 600000)" "$("$floor" pbkdf2 600000)"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$scratch/rsa.pem" 2>/dev/null
report "2000 RSA-2048 OAEP privateDecrypt" 1.2x \
  "$(bench oaep "$scratch/rsa.pem" 2000)" "$("$floor" oaep "$scratch/rsa.pem" 2000)"
echo "  openssl speed rsa2048 (private-key operations per second):"
openssl speed -seconds 1 rsa2048 2>/dev/null | tail -n 1 | sed 's/^/    /'
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$scratch/ec.pem"
report "20000 createPrivateKey of a P-256 PEM" 2x \
  "$(bench readkey "$scratch/ec.pem" 20000)" "$("$floor" readkey "$scratch/ec.pem" 20000)"
sh "$here/sig.sh" "$out" "${2:-${TMPDIR:-/tmp}}"
"$vorn" "$here/dh_bench.js" "$scratch"
