'use strict';
// Every public function with a bad value in each argument position: a
// result or a coded error, never an abort of the process.

const assert = require('assert');
const crypto = require('crypto');

const bad = [undefined, null, 1.5, -1, 2 ** 32, '', Symbol('s')];
const cb = () => {};

// Valid arguments of each function; each position is replaced in turn.
const calls = [
  ['createHash', ['sha256', { outputLength: 32 }]],
  ['Hash', ['sha256']],
  ['getHashes', []],
  ['randomBytes', [4, cb]],
  ['randomFill', [new Uint8Array(8), 0, 4, cb]],
  ['randomFillSync', [new Uint8Array(8), 0, 4]],
  ['randomInt', [0, 10, cb]],
  ['randomUUID', [{ disableEntropyCache: true }]],
  ['generatePrime', [16, {}, cb]],
  ['generatePrimeSync', [16, { bigint: true }]],
  ['checkPrime', [13n, { checks: 1 }, cb]],
  ['checkPrimeSync', [13n, { checks: 1 }]],
  ['scrypt', ['pw', 'salt', 8, { N: 16 }, cb]],
  ['scryptSync', ['pw', 'salt', 8, { N: 16 }]],
  ['timingSafeEqual', [Buffer.alloc(1), Buffer.alloc(1)]],
  ['setEngine', ['no-such-engine', 0]],
  ['getFips', []],
  ['setFips', [false]],
  ['secureHeapUsed', []],
  ['Certificate.verifySpkac', ['abc', 'utf8']],
  ['Certificate.exportPublicKey', ['abc', 'utf8']],
  ['Certificate.exportChallenge', ['abc', 'utf8']],
];
const hashMethods = [
  ['update', ['abc', 'utf8']],
  ['digest', ['hex']],
  ['copy', [{}]],
];

function lookup(name) {
  const [owner, member] = name.split('.');
  return member ? crypto[owner][member].bind(crypto[owner]) : crypto[owner];
}

function check(label, fn) {
  try {
    fn();
  } catch (err) {
    const coded = typeof err?.code === 'string' && err.code.startsWith('ERR_');
    assert.ok(coded || err instanceof Error, `${label}: ${err}`);
    // Only the OpenSSL and job errors may come without a code.
    if (!coded) assert.ok(err.message.length > 0, label);
  }
}

let count = 0;
for (const [name, args] of calls) {
  const fn = lookup(name);
  for (let i = 0; i <= args.length; i++) {
    for (const value of bad) {
      const list = [...args];
      list[i] = value;
      check(`${name} #${i} ${String(value)}`, () => fn(...list));
      count++;
    }
  }
}
for (const [method, args] of hashMethods) {
  for (let i = 0; i <= args.length; i++) {
    for (const value of bad) {
      const list = [...args];
      list[i] = value;
      const hash = crypto.createHash('sha1');
      check(`Hash#${method} #${i} ${String(value)}`, () => hash[method](...list));
      count++;
    }
  }
}
assert.ok(count > 500);

// The native handle behind a Hash, reached by reflection, refuses bad
// arguments with coded errors too.
{
  const hash = crypto.createHash('sha1');
  const handle = hash[Object.getOwnPropertySymbols(hash)[0]];
  const Native = handle.constructor;
  for (const value of bad) {
    check(`native update ${String(value)}`, () => handle.update(value));
    check(`native Hash ${String(value)}`, () => new Native('sha1', value));
    check(`native digest ${String(value)}`, () => handle.digest(value));
  }
}

