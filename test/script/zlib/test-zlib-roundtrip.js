'use strict';
// Every byte written to a compressor comes out of the matching
// decompressor: each format, flush kind, chunk size and write size.

const assert = require('assert');
const zlib = require('zlib');
const { pipeline, Readable, Writable } = require('stream');
const { mustCall } = require('../common.js');

const { constants: c } = zlib;

// Text with some repetition and some noise, so that every flush kind has
// real blocks to cut.
function sample(size) {
  const out = Buffer.allocUnsafe(size);
  let seed = 12345;
  for (let i = 0; i < size; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    out[i] = (seed >> 16) % 7 === 0 ? 32 + ((seed >> 8) % 90) : 97 + (i % 13);
  }
  return out;
}

const pairs = [
  ['deflate', zlib.createDeflate, zlib.createInflate, 'zlib'],
  ['gzip', zlib.createGzip, zlib.createGunzip, 'zlib'],
  ['raw', zlib.createDeflateRaw, zlib.createInflateRaw, 'zlib'],
  ['gzip->unzip', zlib.createGzip, zlib.createUnzip, 'zlib'],
  ['deflate->unzip', zlib.createDeflate, zlib.createUnzip, 'zlib'],
  ['brotli', zlib.createBrotliCompress, zlib.createBrotliDecompress, 'brotli'],
];
const flushes = {
  zlib: [c.Z_NO_FLUSH, c.Z_PARTIAL_FLUSH, c.Z_SYNC_FLUSH, c.Z_FULL_FLUSH,
         c.Z_BLOCK],
  brotli: [c.BROTLI_OPERATION_PROCESS, c.BROTLI_OPERATION_FLUSH],
};
const chunkSizes = [64, 16384];
const writeSizes = [1, 4099];

const input = sample(30000);

function chunks(buf, size) {
  const list = [];
  for (let i = 0; i < buf.length; i += size) list.push(buf.subarray(i, i + size));
  return list;
}

function collect(done) {
  const parts = [];
  return new Writable({
    write(chunk, enc, cb) { parts.push(chunk); cb(); },
    final(cb) { done(Buffer.concat(parts)); cb(); },
  });
}

for (const [name, compress, decompress, kind] of pairs) {
  for (const flush of flushes[kind]) {
    for (const chunkSize of chunkSizes) {
      for (const writeSize of writeSizes) {
        // Small writes with a flush after each would take long; one small
        // write size is enough for the flushing kinds.
        const data = writeSize === 1 ? input.subarray(0, 1000) : input;
        const label = `${name} flush=${flush} chunkSize=${chunkSize} write=${writeSize}`;
        pipeline(
          Readable.from(chunks(data, writeSize), { objectMode: false }),
          compress({ flush, chunkSize }),
          decompress({ chunkSize }),
          collect(mustCall((out) => assert.ok(out.equals(data), label))),
          mustCall((err) => assert.ifError(err)),
        );
      }
    }
  }
}

// flush() in the middle of a stream delivers everything written so far,
// before the stream ends.
for (const [name, compress, decompress] of pairs) {
  const z = compress();
  const d = decompress();
  z.pipe(d);
  let got = Buffer.alloc(0);
  let flushed = false;
  const onData = mustCall((chunk) => {
    got = Buffer.concat([got, chunk]);
    if (got.length < 5000) return;
    assert.ok(flushed && got.equals(input.subarray(0, 5000)), name);
    d.removeListener('data', onData);
    d.on('data', (more) => { got = Buffer.concat([got, more]); });
    d.on('end', mustCall(() => assert.ok(got.equals(input.subarray(0, 6000)), name)));
    z.end(input.subarray(5000, 6000));
  }, 1);
  d.on('data', onData);
  z.write(input.subarray(0, 5000));
  z.flush(mustCall(() => { flushed = true; }));
}

// The one-shot functions, synchronous and with callbacks, on every input
// type they take, including empty input.
const oneShot = [
  ['deflate', 'inflate'], ['gzip', 'gunzip'], ['deflateRaw', 'inflateRaw'],
  ['gzip', 'unzip'], ['deflate', 'unzip'],
  ['brotliCompress', 'brotliDecompress'],
];
const inputs = [
  ['Buffer', input, input],
  ['string', 'héllo wörld', Buffer.from('héllo wörld')],
  ['Uint16Array', new Uint16Array([1, 2, 3, 65535]),
   Buffer.from(new Uint16Array([1, 2, 3, 65535]).buffer)],
  ['DataView', new DataView(input.buffer, input.byteOffset + 10, 100),
   input.subarray(10, 110)],
  ['ArrayBuffer', new Uint8Array([9, 8, 7]).buffer, Buffer.from([9, 8, 7])],
  ['empty', Buffer.alloc(0), Buffer.alloc(0)],
];
for (const [comp, decomp] of oneShot) {
  for (const [type, value, expected] of inputs) {
    const packed = zlib[`${comp}Sync`](value);
    assert.ok(packed.length > 0, `${comp} of ${type} is a complete stream`);
    assert.ok(zlib[`${decomp}Sync`](packed).equals(expected), `${comp}Sync ${type}`);
    zlib[comp](value, mustCall((err, packed2) => {
      assert.ifError(err);
      assert.ok(packed2.equals(packed), `${comp} ${type} same as sync`);
      zlib[decomp](packed2, {}, mustCall((err, out) => {
        assert.ifError(err);
        assert.ok(out.equals(expected), `${decomp} ${type}`);
      }));
    }));
  }
}

// `info` returns the engine with the buffer.
{
  const res = zlib.gzipSync('abc', { info: true });
  assert.ok(res.engine instanceof zlib.Gzip);
  assert.strictEqual(zlib.gunzipSync(res.buffer).toString(), 'abc');
  zlib.deflate('abc', { info: true }, mustCall((err, r) => {
    assert.ifError(err);
    assert.ok(r.engine instanceof zlib.Deflate);
    assert.strictEqual(r.engine.bytesWritten, 3);
    assert.strictEqual(zlib.inflateSync(r.buffer).toString(), 'abc');
  }));
}

// Gzip members back to back give all their data; zero bytes after a member
// are filler; a non-zero byte after the last member starts another one.
{
  const a = zlib.gzipSync('first ');
  const b = zlib.gzipSync('second');
  const members = Buffer.concat([a, b]);
  assert.strictEqual(zlib.gunzipSync(members).toString(), 'first second');
  assert.strictEqual(zlib.unzipSync(members).toString(), 'first second');
  const padded = Buffer.concat([a, Buffer.alloc(10)]);
  assert.strictEqual(zlib.gunzipSync(padded).toString(), 'first ');
  assert.strictEqual(zlib.gunzipSync(Buffer.concat([a, Buffer.alloc(3), b])).toString(),
                     'first ');
  // The same split across writes of any size.
  for (const size of [1, 2, 7, 1000]) {
    const g = zlib.createGunzip();
    const parts = [];
    g.on('data', (d) => parts.push(d));
    g.on('end', mustCall(() => {
      assert.strictEqual(Buffer.concat(parts).toString(), 'first second', `members by ${size}`);
    }));
    for (const piece of chunks(members, size)) g.write(piece);
    g.end();
  }
}

// An unzip stream fed one byte per write decides the format from the first
// two bytes, for either format.
for (const packed of [zlib.gzipSync(input.subarray(0, 2000)),
                      zlib.deflateSync(input.subarray(0, 2000))]) {
  const u = zlib.createUnzip();
  const parts = [];
  u.on('data', (d) => parts.push(d));
  u.on('end', mustCall(() => assert.ok(Buffer.concat(parts).equals(input.subarray(0, 2000)))));
  for (const byte of packed) u.write(Buffer.from([byte]));
  u.end();
}

// Data after the end of a zlib stream ends the readable side early.
{
  const packed = Buffer.concat([zlib.deflateSync('abc'), Buffer.from('trailing')]);
  assert.strictEqual(zlib.inflateSync(packed).toString(), 'abc');
}

// Window bits 8 where zlib allows it, and window bits 0 for decompressors.
{
  // zlib writes window bits 8 as 9.
  const deflated8 = zlib.deflateSync(input, { windowBits: 8 });
  assert.ok(zlib.inflateSync(deflated8, { windowBits: 9 }).equals(input));
  assert.ok(zlib.inflateSync(deflated8, { windowBits: 0 }).equals(input));
  assert.ok(zlib.unzipSync(deflated8, { windowBits: 0 }).equals(input));
  const opts = { windowBits: 8 };
  const raw = zlib.deflateRawSync(input, opts);
  assert.strictEqual(opts.windowBits, 9);
  assert.ok(zlib.inflateRawSync(raw, { windowBits: 9 }).equals(input));
  assert.ok(zlib.gunzipSync(zlib.gzipSync(input, { windowBits: 9 }), { windowBits: 0 }).equals(input));
}

// Every level and strategy round-trips, and a dictionary is used on both
// sides for the formats that carry one.
for (let level = -1; level <= 9; level++) {
  for (let strategy = 0; strategy <= 4; strategy++) {
    const packed = zlib.deflateSync(input.subarray(0, 10000), { level, strategy, memLevel: 1 + (level + 1) % 9 });
    assert.ok(zlib.inflateSync(packed).equals(input.subarray(0, 10000)), `level ${level} strategy ${strategy}`);
  }
}
{
  const dictionary = Buffer.from('abcdefghijklm');
  const plain = zlib.deflateSync(input);
  for (const dict of [dictionary, new Uint8Array(dictionary), dictionary.buffer.slice(
    dictionary.byteOffset, dictionary.byteOffset + dictionary.length)]) {
    const withDict = zlib.deflateSync(input, { dictionary: dict });
    assert.notDeepStrictEqual(withDict, plain);
    assert.ok(zlib.inflateSync(withDict, { dictionary: dict }).equals(input));
    const raw = zlib.deflateRawSync(input, { dictionary: dict });
    assert.ok(zlib.inflateRawSync(raw, { dictionary: dict }).equals(input));
  }
}
