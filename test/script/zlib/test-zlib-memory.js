'use strict';
// The libraries' memory is reported to the engine as external memory while
// a stream holds it, and given back when it closes.

const assert = require('assert');
const zlib = require('zlib');
const { mustCall } = require('../common.js');

const external = () => process.memoryUsage().external;

// zlib's deflate state with the default settings is about 256 KiB, set up
// at the first write; brotli's encoder has some state from the start.
const cases = [
  ['gzip', () => zlib.createGzip(), 256 * 1024, 300 * 1024, true],
  ['inflate', () => zlib.createInflate(), 7 * 1024, 64 * 1024, true],
  ['brotli', () => zlib.createBrotliCompress(), 1024, 64 * 1024 * 1024, false],
];

function next(i) {
  if (i === cases.length) return;
  const [name, make, least, most, lazy] = cases[i];
  const before = external();
  const z = make();
  if (lazy) assert.strictEqual(external(), before, `${name}: nothing before a write`);
  // Measured once the binding call that completed the write has returned.
  z.write(name === 'inflate' ? zlib.deflateSync('abc').subarray(0, 4) : 'abc', mustCall(() => setImmediate(() => {
    const held = external() - before;
    assert.ok(held >= least && held <= most, `${name}: ${held} bytes held`);
    z.close(mustCall(() => {
      assert.strictEqual(external(), before, `${name}: all given back`);
      next(i + 1);
    }));
  })));
}
next(0);
