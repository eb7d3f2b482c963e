'use strict';
// The binding's write protocol, close and error delivery, reset and params,
// driven directly as the module drives them.

const assert = require('assert');
const zlib = require('zlib');
const { mustCall, mustNotCall } = require('../common.js');

const binding = process.binding('zlib');
const c = zlib.constants;
assert.strictEqual(binding.ZLIB_VERSION, '1.2.13');
assert.deepStrictEqual(
  Object.getOwnPropertyNames(binding.Zlib.prototype).filter((n) => n !== 'constructor').slice(0, 6),
  ['write', 'writeSync', 'close', 'init', 'params', 'reset']);

function zlibStream(mode, { level = -1, windowBits = 15, strategy = 0, dictionary } = {}) {
  const handle = new binding.Zlib(mode);
  const state = new Uint32Array(2);
  const errors = [];
  handle.onerror = (...args) => errors.push(args);
  handle.init(windowBits, level, 8, strategy, state, mustNotCall('write callback'), dictionary);
  return { handle, state, errors };
}

function brotliStream(Class, mode, params = {}) {
  const handle = new Class(mode);
  const state = new Uint32Array(2);
  const errors = [];
  handle.onerror = (...args) => errors.push(args);
  const array = new Uint32Array(9).fill(-1);
  for (const [key, value] of Object.entries(params)) array[key] = value;
  const ok = handle.init(array, state, mustNotCall('write callback'));
  return { handle, state, errors, ok };
}

// Runs `input` through with one writeSync per output buffer, as the module
// does, and returns the output; an error ends it.
function drain({ handle, state, errors }, input, flush, size = 1 << 16) {
  const parts = [];
  let inOff = 0;
  let inLen = input ? input.length : 0;
  for (;;) {
    const out = Buffer.alloc(size);
    const failures = errors.length;
    handle.writeSync(flush, input, inOff, inLen, out, 0, size);
    if (errors.length !== failures) break;
    parts.push(out.subarray(0, size - state[0]));
    inOff += inLen - state[1];
    inLen = state[1];
    if (state[0] !== 0) break;
  }
  return Buffer.concat(parts);
}

const text = Buffer.from('compress me, compress me, compress me please '.repeat(50));

// Finishing a fresh deflate stream from no input; a write at the very end
// of the input buffer is accepted.
{
  const s = zlibStream(c.DEFLATE);
  s.state[0] = s.state[1] = 77;
  s.handle.writeSync(c.Z_NO_FLUSH, text, text.length, 0, Buffer.alloc(16), 16, 0);
  assert.deepStrictEqual(Array.from(s.state), [0, 0]);
  const out = Buffer.alloc(64);
  s.handle.writeSync(c.Z_FINISH, null, 0, 0, out, 0, 64);
  assert.strictEqual(s.state[1], 0);
  assert.strictEqual(zlib.inflateSync(out.subarray(0, 64 - s.state[0])).length, 0);
  s.handle.close();
  s.handle.close();  // harmless
}

// An error during writeSync is delivered before it returns and leaves the
// result array alone; without "onerror" it is dropped.
{
  const s = zlibStream(c.INFLATE);
  s.state[0] = s.state[1] = 123;
  s.handle.writeSync(c.Z_FINISH, Buffer.from('junk'), 0, 4, Buffer.alloc(10), 0, 10);
  assert.deepStrictEqual(s.errors, [['incorrect header check', -3, 'Z_DATA_ERROR']]);
  assert.deepStrictEqual(Array.from(s.state), [123, 123]);
  s.handle.close();

  const quiet = zlibStream(c.INFLATE);
  delete quiet.handle.onerror;
  quiet.handle.writeSync(c.Z_FINISH, Buffer.from('junk'), 0, 4, Buffer.alloc(10), 0, 10);
  quiet.handle.close();

  // onerror may close the stream; the close takes effect after it returns.
  const closing = zlibStream(c.INFLATE);
  closing.handle.onerror = mustCall(function() { this.close(); });
  closing.handle.writeSync(c.Z_FINISH, Buffer.from('junk'), 0, 4, Buffer.alloc(10), 0, 10);
}

// close() during an asynchronous write waits for it: the result and the
// write callback come first.
{
  const handle = new binding.Zlib(c.GZIP);
  const state = new Uint32Array(2);
  const out = Buffer.alloc(1024);
  handle.init(15, 6, 8, 0, state, mustCall(function() {
    assert.strictEqual(this, handle);
    assert.strictEqual(state[1], 0);
    assert.ok(state[0] < 1024);
    assert.strictEqual(zlib.gunzipSync(out.subarray(0, 1024 - state[0])).toString(), 'abc');
  }), undefined);
  handle.write(c.Z_FINISH, Buffer.from('abc'), 0, 3, out, 0, 1024);
  handle.close();
  handle.close();
}

// Output space: allocOutput gives an ArrayBuffer of the asked length and
// refuses other lengths with a coded error, never an assertion.
{
  assert.strictEqual(binding.allocOutput(65536).byteLength, 65536);
  for (const bad of ['64', -1, 1.5, 2 ** 32, undefined]) {
    assert.throws(() => binding.allocOutput(bad), { code: 'ERR_INVALID_ARG_TYPE' }, String(bad));
  }
}

// An asynchronous error goes to onerror, not to the write callback.
{
  const handle = new binding.BrotliDecoder(c.BROTLI_DECODE);
  const state = new Uint32Array(2);
  assert.strictEqual(handle.init(new Uint32Array(9).fill(-1), state, mustNotCall()), true);
  handle.onerror = mustCall((message, errno, code) => {
    assert.deepStrictEqual([message, errno, code], ['Decompression failed', -14, 'ERR_PADDING_1']);
    handle.close();
  });
  handle.write(c.BROTLI_OPERATION_PROCESS, Buffer.from('garbage!'), 0, 8, Buffer.alloc(64), 0, 64);
}

// Dictionaries: an inflate-raw stream has its dictionary before the first
// byte; reset on a deflate stream applies its dictionary again.
{
  const dictionary = Buffer.from('compress me please');
  const d = zlibStream(c.DEFLATERAW, { dictionary });
  const first = drain(d, text, c.Z_FINISH);
  d.handle.reset();
  const second = drain(d, text, c.Z_FINISH);
  assert.ok(first.equals(second));
  assert.ok(zlib.inflateRawSync(first, { dictionary }).equals(text));
  const i = zlibStream(c.INFLATERAW, { dictionary });
  assert.ok(drain(i, first, c.Z_FINISH).equals(text));
  assert.deepStrictEqual(i.errors, []);
}

// Unzip decides per byte; a reset before it has decided starts over.
{
  const packed = zlib.deflateSync(text);
  const u = zlibStream(c.UNZIP, { windowBits: 0 });
  drain(u, Buffer.from([0x1f]), c.Z_NO_FLUSH);
  u.handle.reset();
  assert.ok(drain(u, packed, c.Z_FINISH).equals(text));
  assert.deepStrictEqual(u.errors, []);
}

// params() on a gzip stream takes effect: level 0 stores, level 9 packs.
for (const mode of [c.GZIP, c.DEFLATE, c.DEFLATERAW]) {
  const plain = zlibStream(mode, { level: 0 });
  const stored = drain(plain, text, c.Z_FINISH);
  const changed = zlibStream(mode, { level: 0 });
  changed.handle.params(9, c.Z_DEFAULT_STRATEGY);
  const packed = drain(changed, text, c.Z_FINISH);
  assert.deepStrictEqual(changed.errors, []);
  assert.ok(packed.length * 5 < stored.length, `mode ${mode}: ${packed.length} vs ${stored.length}`);
  // And on a started stream, through the module after a sync flush.
  const z = zlib.createGzip({ level: 0 });
  const parts = [];
  z.on('data', (d) => parts.push(d));
  z.write(text);
  z.params(9, 0, mustCall(() => {
    assert.strictEqual(z._level, 9);
    z.end(text);
  }));
  z.on('end', mustCall(() => {
    const all = Buffer.concat(parts);
    assert.ok(zlib.gunzipSync(all).equals(Buffer.concat([text, text])));
    assert.ok(all.length < stored.length + 200);
  }));
}

// Brotli: defaults with every entry unset; the decoder refuses index 2;
// params() is a no-op; flush values 4 and 5 reach the encoder.
{
  const s = brotliStream(binding.BrotliEncoder, c.BROTLI_ENCODE);
  assert.strictEqual(s.ok, true);
  assert.strictEqual(s.handle.params(1, 2), undefined);
  const bad = brotliStream(binding.BrotliDecoder, c.BROTLI_DECODE, { 2: 10 });
  assert.strictEqual(bad.ok, false);
  assert.deepStrictEqual(bad.errors, [['Setting parameter failed', -1, 'ERR_BROTLI_PARAM_SET_FAILED']]);
  for (const flush of [4, 5]) {
    const e = brotliStream(binding.BrotliEncoder, c.BROTLI_ENCODE);
    e.handle.writeSync(flush, text, 0, text.length, Buffer.alloc(64), 0, 64);
    assert.deepStrictEqual(e.errors, [['Compression failed', -1, 'ERR_BROTLI_COMPRESSION_FAILED']]);
  }
  // Truncated input is an error only with the finish operation.
  const packed = zlib.brotliCompressSync(text);
  for (const [op, expected] of [[c.BROTLI_OPERATION_PROCESS, []],
                                [c.BROTLI_OPERATION_FINISH, [['unexpected end of file', -5, 'Z_BUF_ERROR']]]]) {
    const d = brotliStream(binding.BrotliDecoder, c.BROTLI_DECODE);
    drain(d, packed.subarray(0, packed.length - 3), op);
    assert.deepStrictEqual(d.errors, expected);
  }
}

// A reset brotli encoder keeps the parameters it was made with.
{
  const quality = { [c.BROTLI_PARAM_QUALITY]: 4 };
  const fresh = drain(brotliStream(binding.BrotliEncoder, c.BROTLI_ENCODE, quality), text,
                      c.BROTLI_OPERATION_FINISH);
  const s = brotliStream(binding.BrotliEncoder, c.BROTLI_ENCODE, quality);
  drain(s, Buffer.from('something else entirely'), c.BROTLI_OPERATION_FINISH);
  s.handle.reset();
  assert.ok(drain(s, text, c.BROTLI_OPERATION_FINISH).equals(fresh));
  assert.ok(!fresh.equals(zlib.brotliCompressSync(text)));
}

// A reset brotli decoder forgets its failure and decodes again.
{
  const d = brotliStream(binding.BrotliDecoder, c.BROTLI_DECODE);
  drain(d, Buffer.from('garbage!'), c.BROTLI_OPERATION_PROCESS);
  drain(d, Buffer.from('x'), c.BROTLI_OPERATION_PROCESS);
  assert.strictEqual(d.errors.length, 2);  // the failure sticks until reset
  d.handle.reset();
  d.errors.length = 0;
  assert.ok(drain(d, zlib.brotliCompressSync(text), c.BROTLI_OPERATION_FINISH).equals(text));
  assert.deepStrictEqual(d.errors, []);
}

// Streams that are dropped, initialised or not, go with the collector.
{
  for (let i = 0; i < 100; i++) {
    new binding.Zlib(c.DEFLATE);
    new binding.BrotliEncoder(c.BROTLI_ENCODE);
    const s = zlibStream(c.GZIP);
    drain(s, text, c.Z_SYNC_FLUSH);
  }
  if (typeof globalThis.gc === 'function') globalThis.gc();
}
