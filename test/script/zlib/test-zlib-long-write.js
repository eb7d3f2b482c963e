'use strict';
// Flags: --expose-gc
// A write whose output fills many buffers keeps running on the pool while
// the consumers take what it has filled. Whatever the consumer does in the
// middle of it (destroy, close, reset, more writes, flush, params), bad
// data, output limits, the collector, process exit and worker termination
// must leave the stream consistent and the process sound.

const assert = require('assert');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const { Worker } = require('worker_threads');
const { mustCall, exitingChildEnv } = require('../common.js');

// About 5 MB that packs to 250 KB (gzip) or 100 KB (brotli): one write of
// it gives some 300 chunks.
const text = Buffer.from(Array.from({ length: 100000 }, (_, i) =>
  `${i} the quick brown fox jumps over the lazy dog\n`).join(''));
const quick = { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 5 } };
const formats = [
  ['gunzip', zlib.gzipSync(text), zlib.createGunzip, zlib.gunzip, zlib.Gunzip],
  ['brotli', zlib.brotliCompressSync(text, quick), zlib.createBrotliDecompress,
   zlib.brotliDecompress, zlib.BrotliDecompress],
];

function isPrefix(got) {
  return text.subarray(0, got.length).equals(got);
}

// Feeds `packed` in one write and calls `act(stream, n)` at the nth chunk.
function consume(create, packed, at, act, done) {
  const stream = create();
  const chunks = [];
  stream.on('data', (chunk) => {
    chunks.push(chunk);
    if (chunks.length === at) act(stream);
  });
  let error = null;
  stream.on('error', (err) => { error = err; });
  stream.on('close', mustCall(() => done(Buffer.concat(chunks), chunks.length, error)));
  stream.end(packed);
  return stream;
}

// destroy() and close() in the middle: nothing arrives after them.
for (const [name, packed, create] of formats) {
  for (const at of [1, 18, 100]) {
    consume(create, packed, at, (s) => s.destroy(), (got, n, err) => {
      assert.strictEqual(n, at, `${name} destroy at ${at}`);
      assert.strictEqual(err, null);
      assert.ok(isPrefix(got));
    });
    consume(create, packed, at, (s) => s.close(mustCall()), (got, n) => {
      assert.strictEqual(n, at, `${name} close at ${at}`);
    });
  }
}

// reset() from a consumer, at once or later in the same turn, takes effect
// after the output space that follows the chunk being pushed (the first
// space holds one chunk, the others sixteen); the rest of the input then
// reaches a fresh engine and fails.
const soon = [
  ['now', (fn) => fn()],
  ['nextTick', (fn) => process.nextTick(fn)],
  ['microtask', (fn) => queueMicrotask(fn)],
];
for (const [name, packed, create] of formats) {
  for (const [at, before] of [[1, 278528], [18, 802816], [100, 2113536]]) {
    for (const [when, defer] of soon) {
      const label = `${name} reset at ${at} ${when}`;
      consume(create, packed, at, (s) => defer(() => s.reset()), (got, n, err) => {
        assert.strictEqual(got.length, before, label);
        assert.ok(isPrefix(got));
        assert.ok(err && err.errno < 0, `${label}: ${err}`);
      });
    }
  }
}

// reset() in the turn that started a write, directly or from the callback
// of the write before it, takes effect at the end of that write's first
// output space.
{
  const [, packed] = formats[0];
  const starts = [
    (s) => s.write(packed.subarray(0, 100000), () => {
      s.write(packed.subarray(100000));
      s.reset();
    }),
    (s) => {
      s.write(packed.subarray(0, 100000), () => s.reset());
      s.write(packed.subarray(100000));
    },
  ];
  for (const start of starts) {
    const stream = zlib.createGunzip();
    let got = 0;
    stream.on('data', (chunk) => { got += chunk.length; });
    stream.on('error', mustCall((err) => {
      assert.strictEqual(err.code, 'Z_DATA_ERROR');
      assert.strictEqual(got, 2113536);
    }));
    start(stream);
  }
}

// Bad data in the middle of a write: what was decoded before it arrives, in
// order, then the error. (What comes just before the error may be garbled;
// the brotli decoder keeps its output in its window until it has decoded
// further, so there only the error is certain.)
for (const [name, packed, create] of formats) {
  const bad = Buffer.from(packed);
  bad[bad.length >> 1] ^= 0xff;
  consume(create, bad, 0, null, (got, n, err) => {
    assert.ok(err, name);
    if (name === 'gunzip') {
      assert.ok(got.length > 2 << 20, `${name}: ${got.length} bytes`);
      assert.ok(isPrefix(got.subarray(0, 1 << 20)), name);
    }
  });
}

// Limits and options of the one-call forms.
for (const [name, packed, , oneCall, Class] of formats) {
  oneCall(packed, { maxOutputLength: 1 << 20 }, mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_BUFFER_TOO_LARGE', name);
  }));
  oneCall(packed, { info: true }, mustCall((err, result) => {
    assert.ifError(err);
    assert.ok(result.buffer.equals(text), name);
    assert.ok(result.engine instanceof Class, name);
  }));
}

// More writes, a flush, and new parameters while a long write runs: the
// output is whole and in order, and each write's callback follows its
// output.
for (const [name, packed, create] of formats) {
  const stream = create();
  const chunks = [];
  let received = 0;
  stream.on('data', (chunk) => {
    chunks.push(chunk);
    received += chunk.length;
  });
  stream.write(packed.subarray(0, 1000));
  stream.write(packed.subarray(1000), mustCall(() => {
    assert.strictEqual(received, text.length, name);
  }));
  stream.flush();
  stream.end(mustCall(() => assert.ok(Buffer.concat(chunks).equals(text), name)));
}
// New parameters reach the engine between the flush and the next write,
// never while a write runs: the write queued behind params() starts before
// params()'s callback. Stored deflate output is as large as its input, so
// compressing fills output spaces too.
for (const queued of [false, true]) {
  const gzip = zlib.createGzip({ level: 0 });
  const parts = [];
  gzip.on('data', (chunk) => parts.push(chunk));
  gzip.write(text);
  gzip.params(9, zlib.constants.Z_DEFAULT_STRATEGY, mustCall(() => {
    if (!queued) gzip.end(text);
  }));
  if (queued) gzip.end(text);
  gzip.on('end', mustCall(() => {
    const packed = Buffer.concat(parts);
    assert.ok(zlib.gunzipSync(packed).equals(Buffer.concat([text, text])));
    // The second copy is packed at level 9.
    assert.ok(packed.length < text.length * 1.1, `${packed.length}`);
  }));
}

// A stream that nothing refers to while its write runs is kept until the
// write is done.
for (const [name, packed, create] of formats) {
  let received = 0;
  (() => {
    const stream = create();
    stream.on('data', (chunk) => { received += chunk.length; });
    stream.write(packed, mustCall(() => assert.strictEqual(received, text.length, name)));
  })();
  for (let i = 0; i < 5; i++) setImmediate(() => globalThis.gc());
}

// Process exit from a consumer while the pool still fills output space.
for (const [name] of formats) {
  const script = `
    const zlib = require('zlib');
    const text = Buffer.alloc(8 << 20, 'abcdefgh');
    const packed = zlib.${name === 'gunzip' ? 'gzipSync' : 'brotliCompressSync'}(text,
      { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 5 } });
    const s = zlib.${name === 'gunzip' ? 'createGunzip' : 'createBrotliDecompress'}();
    let n = 0;
    s.on('data', () => { if (++n === 20) process.exit(3); });
    s.end(packed);`;
  const child = spawnSync(process.execPath, ['-e', script],
                          { encoding: 'utf8', env: exitingChildEnv() });
  assert.strictEqual(child.stderr, '', name);
  assert.strictEqual(child.status, 3, name);
}

// Workers terminated while their writes run, at different points.
{
  const code = `
    const { parentPort } = require('worker_threads');
    const zlib = require('zlib');
    const packed = zlib.gzipSync(Buffer.alloc(16 << 20, 'abcdefgh'));
    let n = 0;
    (function again() {
      const s = zlib.createGunzip();
      s.on('data', () => { if (++n === 10) parentPort.postMessage('running'); });
      s.on('end', again);
      s.end(packed);
    })();`;
  for (let i = 0; i < 6; i++) {
    const worker = new Worker(code, { eval: true });
    worker.once('message', mustCall(() => {
      if (i % 2) worker.terminate();
      else setTimeout(() => worker.terminate(), i);
    }));
    worker.on('exit', mustCall((exitCode) => assert.strictEqual(exitCode, 1)));
  }
}
