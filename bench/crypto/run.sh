#!/bin/sh
# crypto throughput of vorn beside its C floor (the same work over OpenSSL's
# EVP interface, floor.c and dh_floor.c) and, where it has the operation,
# `openssl dgst`/`openssl speed` as the peer, in interleaved rounds:
#   bench/crypto/run.sh [build directory] [scratch directory]
# vorn and the floor time their work inside the process; an `openssl speed`
# rate is turned into the seconds the same count of operations takes.
# MIB (default 1024) sets the size of the throughput rows; needs a C
# compiler, OpenSSL's headers and MIB free in the scratch directory.
# ROUNDS (default 7); each line gives the median and min-max of the
# per-round ratio (above 1: vorn is slower).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
. "$here/speed.sh"
out=${1:-out}
vorn="$out/vorn"
need "$vorn"
scratch crypto "$2"
mib=${MIB:-1024}
cc -O2 -o "$scratch/floor" "$here/floor.c" -lcrypto
cc -O2 -o "$scratch/dh_floor" "$here/dh_floor.c" -lcrypto
js="'$vorn' '$here/crypto_bench.js'"
floor="'$scratch/floor'"

echo "$ROUNDS rounds, $mib MiB"
for name in sha256 sha512; do
  compare "$name of $mib MiB in 64 KiB updates" "<= 1.1x" \
    "$js digest $name $mib" "$floor digest $name $mib" \
    "speed" "speed $((mib * 1048576)) 0 -bytes 65536 $name"
done

big="$scratch/big"
head -c $((mib * 1048576)) /dev/zero > "$big"
cat "$big" > /dev/null
compare "$mib MiB file piped into createHash" "<= 1.3x" \
  "$js file sha256 '$big'" "$floor file sha256 '$big'" \
  "dgst" "wall openssl dgst -sha256 '$big'"
rm -f "$big"

compare "2e5 one-shot sha256 of 64 bytes" "<= 4x" \
  "$js oneshot sha256 200000" "$floor oneshot sha256 200000" \
  "speed" "speed $((200000 * 64)) 0 -bytes 64 sha256"
random=$((mib / 4))
compare "$random MiB randomBytes in 64 KiB calls" "<= 1.2x" \
  "$js random $random" "$floor random $random"
compare "$random MiB randomBytes, async, 16 in flight" "<= 1.5x" \
  "$js randomAsync $random 16" "$floor random $random"
compare "2e5 randomBytes(32)" "<= 2x" \
  "$js smallrandom 200000" "$floor smallrandom 200000"
compare "scryptSync N=16384 r=8 p=1, 20 times" "<= 1.05x" \
  "$js scrypt 16384 20" "$floor scrypt 16384 20"

for name in aes-256-gcm aes-128-cbc chacha20-poly1305; do
  compare "$name of $mib MiB in 64 KiB updates" "<= 1.1x" \
    "$js cipher $name $mib" "$floor cipher $name $mib" \
    "speed" "speed $((mib * 1048576)) 0 -bytes 16384 -evp $name"
done
compare "createHmac sha256 of $mib MiB" "<= 1.1x" \
  "$js hmac sha256 $mib" "$floor hmac sha256 $mib" \
  "speed" "speed $((mib * 1048576)) 0 -bytes 65536 -hmac sha256"
compare "pbkdf2Sync sha256, 600000 iterations" "<= 1.05x" \
  "$js pbkdf2 600000" "$floor pbkdf2 600000"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$scratch/rsa.pem" 2>/dev/null
compare "500 RSA-2048 OAEP privateDecrypt" "<= 1.2x" \
  "$js oaep '$scratch/rsa.pem' 500" "$floor oaep '$scratch/rsa.pem' 500" \
  "speed" "speed 500 1 rsa2048"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$scratch/ec.pem"
compare "2000 createPrivateKey of a P-256 PEM" "<= 2x" \
  "$js readkey '$scratch/ec.pem' 2000" "$floor readkey '$scratch/ec.pem' 2000"

# Key agreement and EC key pairs.
dh="'$vorn' '$here/dh_bench.js'"
dh_floor="'$scratch/dh_floor'"
compare "10000 ECDH P-256 computeSecret" "<= 1.3x" \
  "$dh ecdh 10000" "$dh_floor ecdh 10000" "speed" "speed 10000 0 ecdhp256"
compare "10000 X25519 diffieHellman" "<= 1.3x" \
  "$dh x25519 10000" "$dh_floor x25519 10000" "speed" "speed 10000 0 ecdhx25519"
compare "1000 modp14 computeSecret" "<= 1.2x" \
  "$dh ffdh 1000" "$dh_floor ffdh 1000" "speed" "speed 1000 0 ffdh2048"
compare "5000 generateKeyPairSync ec P-256" "<= 1.5x" \
  "$dh keygen-ec 5000" "$dh_floor keygen-ec 5000"

sh "$here/sig.sh" "$out" "$scratch"
sh "$here/webcrypto.sh" "$out" "$scratch"
