'use strict';
// The stream internals that scripts can call by hand (params mid-flush,
// _transform, _processChunk, _flush) give coded errors or wait their turn;
// none of them reaches the engine with what it cannot take.

const assert = require('assert');
const zlib = require('zlib');
const { mustCall, mustNotCall } = require('../common.js');

// Closing while params() waits for its flush drops the new settings; the
// process goes on and the callback of the destroyed stream never runs.
for (const end of ['close', 'destroy']) {
  const z = zlib.createDeflate();
  z.params(1, 0, mustNotCall(`params callback after ${end}`));
  z[end]();
  z.on('close', mustCall());
}

// Arguments the engine would refuse.
const rows = [
  ['_transform with a string', (z) => z._transform('abc', 'utf8', () => {}),
   { code: 'ERR_INVALID_ARG_TYPE', message: /^The "chunk" argument must be an instance of Buffer, TypedArray, or DataView/ }],
  ['_processChunk with a string', (z) => z._processChunk('abc', zlib.constants.Z_NO_FLUSH),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['_processChunk with flush 99', (z) => z._processChunk(Buffer.from('a'), 99, () => {}),
   { code: 'ERR_OUT_OF_RANGE', message: /^The value of "flushFlag" is out of range\. It must be >= 0 && <= 5\. Received 99/ }],
  ['_processChunk with flush -1', (z) => z._processChunk(Buffer.from('a'), -1),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['_processChunk with flush 1.5', (z) => z._processChunk(Buffer.from('a'), 1.5),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['_processChunk with a string flush', (z) => z._processChunk(Buffer.from('a'), '2'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
];
for (const [label, fn, expected] of rows) {
  for (const make of [zlib.createDeflate, zlib.createBrotliCompress]) {
    const z = make();
    assert.throws(() => fn(z), expected, `${label} (${make.name})`);
    z.close();
  }
}

// No flush value means the stream's default, as the stream would pass.
{
  const z = zlib.createDeflate();
  z._processChunk(Buffer.from('abc'), undefined, mustCall((err) => {
    assert.ifError(err);
    z.close();
  }));
}

// A hand-made _flush() or _processChunk() while a write runs goes after it,
// and the output stays complete and in order.
{
  const input = Buffer.alloc(1 << 20, 'abcdefgh');
  const z = zlib.createGzip();
  const out = [];
  z.on('data', (chunk) => out.push(chunk));
  z.write(input);
  z._flush(mustCall());
  assert.throws(() => z._processChunk(Buffer.from('x'), zlib.constants.Z_NO_FLUSH),
                { code: 'ERR_INVALID_STATE', message: 'Invalid state: a write is in progress' });
  z.end();
  z.on('end', mustCall(() => {
    assert.deepStrictEqual(zlib.gunzipSync(Buffer.concat(out)), input);
  }));
}

// _flush() after end(), while the final flush may still run.
{
  const z = zlib.createDeflate();
  const out = [];
  z.on('data', (chunk) => out.push(chunk));
  z.end(Buffer.alloc(100000, 'z'));
  z._flush(mustCall());
  z.on('end', mustCall(() => {
    assert.strictEqual(zlib.inflateSync(Buffer.concat(out)).length, 100000);
  }));
}
