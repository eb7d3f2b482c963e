'use strict';
// Flags: --expose-internals
// The Crypto and SubtleCrypto singletons: receivers, constructors, property
// shapes, the crypto module's getters and the two opt-in globals.

const assert = require('assert');
const { execFileSync } = require('child_process');
const crypto = require('crypto');
const { mustCall, tempTree } = require('../common');

const { webcrypto, subtle } = crypto;

// Every method refuses a receiver other than the singleton, as a rejection.
const methods = [
  'encrypt', 'decrypt', 'sign', 'verify', 'digest', 'generateKey',
  'deriveKey', 'deriveBits', 'importKey', 'exportKey', 'wrapKey',
  'unwrapKey',
];
const SubtleCrypto = subtle.constructor;
for (const name of methods) {
  const method = SubtleCrypto.prototype[name];
  assert.deepStrictEqual(
    Object.getOwnPropertyDescriptor(SubtleCrypto.prototype, name),
    { value: method, enumerable: true, configurable: true, writable: true },
    name);
  for (const receiver of [undefined, {}, webcrypto,
                          Object.create(SubtleCrypto.prototype)]) {
    const p = method.call(receiver, 'SHA-256', new Uint8Array(1));
    assert(p instanceof Promise, name);
    assert.rejects(p, { code: 'ERR_INVALID_THIS', name: 'TypeError',
                        message: 'Value of "this" must be of type SubtleCrypto' })
      .then(mustCall());
  }
}

// Crypto's members check their receiver synchronously.
const Crypto = webcrypto.constructor;
const subtleGetter =
  Object.getOwnPropertyDescriptor(Crypto.prototype, 'subtle').get;
for (const [fn, args] of [
  [subtleGetter, []],
  [Crypto.prototype.getRandomValues, [new Uint8Array(4)]],
  [Crypto.prototype.randomUUID, []],
]) {
  for (const receiver of [undefined, {}, subtle])
    assert.throws(() => fn.apply(receiver, args),
                  { code: 'ERR_INVALID_THIS',
                    message: 'Value of "this" must be of type Crypto' });
}
assert.strictEqual(webcrypto.subtle, subtle);
assert.strictEqual(webcrypto.CryptoKey, require('internal/crypto/keys').CryptoKey);

for (const Class of [Crypto, SubtleCrypto, webcrypto.CryptoKey]) {
  assert.throws(() => new Class(), { code: 'ERR_ILLEGAL_CONSTRUCTOR',
                                     message: 'Illegal constructor' });
}

for (const [object, tag] of [[webcrypto, 'Crypto'], [subtle, 'SubtleCrypto']]) {
  assert.strictEqual(Object.prototype.toString.call(object), `[object ${tag}]`);
  assert.deepStrictEqual(
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(object),
                                    Symbol.toStringTag),
    { value: tag, enumerable: false, configurable: true, writable: false });
}

// getRandomValues fills in place; its checks throw at once.
{
  const a = new Uint32Array(8);
  assert.strictEqual(webcrypto.getRandomValues(a), a);
  assert.strictEqual(crypto.getRandomValues(a), a);
  assert(a.some((v) => v !== 0));
  assert.throws(() => webcrypto.getRandomValues(new Float32Array(2)),
                { name: 'TypeMismatchError' });
  assert.throws(() => crypto.getRandomValues(new Uint8Array(65537)),
                { name: 'QuotaExceededError' });
  // Options given to randomUUID are ignored, as the web interface has none.
  assert.match(webcrypto.randomUUID({ disableEntropyCache: 'no' }),
               /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
}

// The module's getters: enumerable, neither configurable nor settable.
for (const name of ['webcrypto', 'subtle', 'getRandomValues']) {
  const d = Object.getOwnPropertyDescriptor(crypto, name);
  assert.strictEqual(typeof d.get, 'function', name);
  assert.strictEqual(d.set, undefined, name);
  assert.strictEqual(d.enumerable, true, name);
  assert.strictEqual(d.configurable, false, name);
}
assert.strictEqual(crypto.getRandomValues, crypto.getRandomValues);

// The globals, with and without their options; the global crypto loads
// Web Crypto at its first read only. A script file, since -e and -p see
// builtin modules as globals.
const { write } = tempTree('vorn-webcrypto-');
function run(flags, code) {
  const file = write(`probe${run.n = (run.n || 0) + 1}.js`,
                     `console.log(${code});`);
  return execFileSync(process.execPath, [...flags, file],
                      { encoding: 'utf8' }).trim();
}
const probe = '[typeof crypto, typeof Crypto, typeof SubtleCrypto, ' +
  'typeof CryptoKey, typeof CustomEvent].join()';
assert.strictEqual(run([], probe),
                   'undefined,undefined,undefined,undefined,undefined');
assert.strictEqual(run(['--experimental-global-webcrypto'], probe),
                   'object,function,function,function,undefined');
assert.strictEqual(run(['--experimental-global-customevent'], probe),
                   'undefined,undefined,undefined,undefined,function');
const loaded =
  "process.moduleLoadList.includes('NativeModule internal/crypto/webcrypto')";
assert.strictEqual(
  run(['--experimental-global-webcrypto'],
      `[${loaded}, crypto === require('crypto').webcrypto, ${loaded},` +
      " Object.keys(globalThis).includes('crypto')," +
      " Object.keys(globalThis).includes('SubtleCrypto')].join()"),
  'false,true,true,true,false');
assert.strictEqual(
  run(['--experimental-global-customevent'],
      "new CustomEvent('x', { detail: 7 }).detail"),
  '7');
