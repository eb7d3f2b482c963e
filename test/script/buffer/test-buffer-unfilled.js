'use strict';
// Flags: --expose-gc --expose-internals

// Unsafe Buffers of 4 KiB and more take memory the engine leaves unfilled.
// They are whole, ordinary Buffers all the same, and memory an unsafe Buffer
// held before never shows through a zeroed one.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { internalBinding } = require('internal/test/binding');

const factories = [
  ['allocUnsafe', (n) => Buffer.allocUnsafe(n)],
  ['allocUnsafeSlow', (n) => Buffer.allocUnsafeSlow(n)],
];

for (const [name, make] of factories) {
  for (const size of [4095, 4096, 65536, 1 << 20]) {
    const label = `${name}(${size})`;
    const buf = make(size);
    assert.ok(buf instanceof Buffer, label);
    assert.strictEqual(buf.length, size, label);
    buf.fill(7);
    buf[0] = 1;
    buf[size - 1] = 2;
    assert.deepStrictEqual([buf[0], buf[1], buf[size - 2], buf[size - 1]],
                           [1, 7, 7, 2], label);
    // Smaller unsafe Buffers are cut from the shared pool.
    if (size < 4096 && name === 'allocUnsafe') continue;
    assert.strictEqual(buf.byteOffset, 0, label);
    assert.strictEqual(buf.buffer.byteLength, size, label);
    // The memory moves to a clone like any other buffer's.
    const memory = buf.buffer;
    const moved = structuredClone(memory, { transfer: [memory] });
    assert.strictEqual(memory.byteLength, 0, label);
    assert.strictEqual(moved.byteLength, size, label);
    const view = new Uint8Array(moved);
    assert.deepStrictEqual([view[0], view[1], view[size - 1]], [1, 7, 2], label);
  }
}

// Zeroed forms stay zeroed where unsafe memory was freed just before.
const zeroed = [
  ['Buffer.alloc', (n) => Buffer.alloc(n)],
  ['new Uint8Array', (n) => new Uint8Array(n)],
  ['new ArrayBuffer', (n) => new Uint8Array(new ArrayBuffer(n))],
  ['Buffer.concat padding', (n) => Buffer.concat([Buffer.alloc(1)], n)],
];
for (const size of [4096, 65536, 300000]) {
  for (const [name, make] of zeroed) {
    for (let round = 0; round < 4; round++) {
      for (let i = 0; i < 16; i++) Buffer.allocUnsafeSlow(size).fill(0xa5);
      globalThis.gc();
      const fresh = make(size);
      assert.strictEqual(fresh.indexOf(0xa5), -1, `${name}(${size})`);
      assert.ok(fresh.every((byte) => byte === 0), `${name}(${size})`);
    }
  }
}

// The binding's maker: any length an ArrayBuffer may have, and RangeErrors
// for the others.
{
  const { createUnsafeArrayBuffer } = internalBinding('buffer');
  for (const size of [0, 1, 127, 128, 4096]) {
    const memory = createUnsafeArrayBuffer(size);
    assert.ok(memory instanceof ArrayBuffer, `${size}`);
    assert.strictEqual(memory.byteLength, size);
  }
  for (const bad of [-1, 1.5, NaN, Infinity, 2 ** 32 + 1, '8', undefined]) {
    assert.throws(() => createUnsafeArrayBuffer(bad), RangeError, String(bad));
  }
}

// Under --zero-fill-buffers every Buffer is zeroed, the unsafe ones too.
{
  const script = `
    const { internalBinding } = require('internal/test/binding');
    if (internalBinding('buffer').createUnsafeArrayBuffer !== undefined)
      throw new Error('unfilled memory offered');
    for (let round = 0; round < 4; round++) {
      for (let i = 0; i < 16; i++) Buffer.allocUnsafeSlow(65536).fill(0xa5);
      globalThis.gc();
      for (const buf of [Buffer.allocUnsafe(65536), Buffer.allocUnsafeSlow(65536)])
        if (!buf.every((byte) => byte === 0)) throw new Error('not zeroed');
    }`;
  const child = spawnSync(process.execPath,
                          ['--zero-fill-buffers', '--expose-gc', '--no-warnings',
                           '--expose-internals', '-e', script],
                          { encoding: 'utf8' });
  assert.strictEqual(child.stderr, '');
  assert.strictEqual(child.status, 0);
}
