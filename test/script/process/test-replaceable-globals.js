'use strict';
// The global `process` and `Buffer`: accessor pairs that scripts may
// replace, read back the same through a bare name and through globalThis.

const assert = require('assert');

const originals = { process, Buffer };
for (const name of ['process', 'Buffer']) {
  const d = Object.getOwnPropertyDescriptor(globalThis, name);
  assert.strictEqual(typeof d.get, 'function', name);
  assert.strictEqual(typeof d.set, 'function', name);
  assert.deepStrictEqual([d.enumerable, d.configurable], [false, true], name);
  assert.deepStrictEqual([d.get.name, d.get.length, d.set.name, d.set.length],
                         ['get', 0, 'set', 1], name);
  // The pair works on its own cell, whatever the receiver.
  assert.strictEqual(d.get.call({}), originals[name], name);
}

// Each global has its own cell; a replacement is seen by every form of
// read, also from code made before it (and warm by then).
const readBare = () => [process, Buffer];
const readGlobal = () => [globalThis.process, globalThis.Buffer];
for (let i = 0; i < 2000; i++) { readBare(); readGlobal(); }
const cases = [
  [1, 2],
  [undefined, null],
  [originals.process, originals.Buffer],
];
for (const [p, b] of cases) {
  process = p;  // eslint-disable-line no-global-assign
  Buffer = b;  // eslint-disable-line no-global-assign
  assert.deepStrictEqual(readBare(), [p, b]);
  assert.deepStrictEqual(readGlobal(), [p, b]);
}

// Redefining the property replaces the pair, as with any accessor.
Object.defineProperty(globalThis, 'Buffer', { value: 7, configurable: true });
assert.strictEqual(readBare()[1], 7);
