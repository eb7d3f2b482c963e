'use strict';
// Key agreement and key-pair generation rows of bench/crypto: vorn beside
// its C floor (dh_floor.c, built here) and, where one exists, openssl
// speed, from one run each; ratio = vorn time / floor time.
//   vorn dh_bench.js SCRATCH_DIRECTORY
// Needs a C compiler and OpenSSL's headers.

const crypto = require('crypto');
const path = require('path');
const { execFileSync } = require('child_process');

const scratch = process.argv[2] || require('os').tmpdir();
const floor = path.join(scratch, 'dh_floor');
execFileSync('cc', ['-O2', '-o', floor, path.join(__dirname, 'dh_floor.c'), '-lcrypto']);

function seconds(fn, count) {
  for (let i = 0; i < Math.min(count / 20, 200); i++) fn();
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) fn();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// Operations per second from the last line of `openssl speed`.
function speed(name) {
  const out = execFileSync('openssl', ['speed', '-seconds', '1', name],
                           { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  const lines = out.trim().split('\n');
  return Number(lines[lines.length - 1].trim().split(/\s+/).pop());
}

function row(name, target, count, fn, floorMode, peer) {
  const vorn = seconds(fn, count);
  const c = Number(execFileSync(floor, [floorMode, String(count)]).toString());
  let line = `${name.padEnd(46)} vorn ${(count / vorn).toFixed(0).padStart(7)}/s  ` +
             `floor ${(count / c).toFixed(0).padStart(7)}/s  ratio ${(vorn / c).toFixed(2)}`;
  if (peer) line += `  openssl speed ${peer} ${speed(peer).toFixed(0)}/s`;
  console.log(`${line}  (target ${target})`);
}

{
  const a = crypto.createECDH('prime256v1');
  const b = crypto.createECDH('prime256v1');
  a.generateKeys();
  const peer = b.generateKeys();
  row('ECDH P-256 computeSecret', '1.3x', 10000, () => a.computeSecret(peer),
      'ecdh', 'ecdhp256');
}
{
  const a = crypto.generateKeyPairSync('x25519');
  const b = crypto.generateKeyPairSync('x25519');
  const options = { privateKey: a.privateKey, publicKey: b.publicKey };
  row('X25519 diffieHellman', '1.3x', 10000, () => crypto.diffieHellman(options),
      'x25519', 'ecdhx25519');
}
{
  const a = crypto.getDiffieHellman('modp14');
  const b = crypto.getDiffieHellman('modp14');
  a.generateKeys();
  const peer = b.generateKeys();
  row('modp14 computeSecret', '1.2x', 1000, () => a.computeSecret(peer),
      'ffdh', 'ffdh2048');
}
// (sig.sh has the ed25519 row.)
row('generateKeyPairSync ec P-256', '1.5x', 5000,
    () => crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' }), 'keygen-ec');
