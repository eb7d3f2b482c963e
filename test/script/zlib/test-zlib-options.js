'use strict';
// Option checks with their exact codes and messages, the accepted edge
// values, and the shape of the module's exports.

const assert = require('assert');
const zlib = require('zlib');
const { mustCall } = require('../common.js');

const range = (name, text, value) => ({
  code: 'ERR_OUT_OF_RANGE',
  message: `The value of "${name}" is out of range. It must be ${text}. Received ${value}`,
});
const type = (name) => ({ code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError',
                          message: new RegExp(`^The "${name.replace(/[[\]]/g, '\\$&')}" `) });

const rejected = [
  [zlib.Deflate, { chunkSize: 63 }, range('options.chunkSize', '>= 64', 63)],
  [zlib.Deflate, { chunkSize: Infinity }, range('options.chunkSize', 'a finite number', 'Infinity')],
  [zlib.Deflate, { chunkSize: '1024' }, type('options.chunkSize')],
  [zlib.Deflate, { flush: 6 }, range('options.flush', '>= 0 and <= 5', 6)],
  [zlib.Deflate, { finishFlush: -1 }, range('options.finishFlush', '>= 0 and <= 5', -1)],
  [zlib.BrotliCompress, { flush: 4 }, range('options.flush', '>= 0 and <= 3', 4)],
  [zlib.BrotliDecompress, { finishFlush: 4 }, range('options.finishFlush', '>= 0 and <= 3', 4)],
  [zlib.Gzip, { maxOutputLength: 0 }, range('options.maxOutputLength', '>= 1 and <= 4294967296', 0)],
  [zlib.Gzip, { maxOutputLength: 2 ** 32 + 1 },
   range('options.maxOutputLength', '>= 1 and <= 4294967296', '4_294_967_297')],
  [zlib.Gzip, { windowBits: 8 }, range('options.windowBits', '>= 9 and <= 15', 8)],
  [zlib.Deflate, { windowBits: 0 }, range('options.windowBits', '>= 8 and <= 15', 0)],
  [zlib.Deflate, { windowBits: 16 }, range('options.windowBits', '>= 8 and <= 15', 16)],
  [zlib.InflateRaw, { windowBits: 0 }, range('options.windowBits', '>= 8 and <= 15', 0)],
  [zlib.Inflate, { windowBits: 7 }, range('options.windowBits', '>= 8 and <= 15', 7)],
  [zlib.Deflate, { windowBits: -Infinity }, range('options.windowBits', 'a finite number', '-Infinity')],
  [zlib.Deflate, { level: -2 }, range('options.level', '>= -1 and <= 9', -2)],
  [zlib.Deflate, { level: 10 }, range('options.level', '>= -1 and <= 9', 10)],
  [zlib.Deflate, { level: true }, type('options.level')],
  [zlib.Deflate, { memLevel: 0 }, range('options.memLevel', '>= 1 and <= 9', 0)],
  [zlib.Deflate, { memLevel: 10 }, range('options.memLevel', '>= 1 and <= 9', 10)],
  [zlib.Deflate, { strategy: 5 }, range('options.strategy', '>= 0 and <= 4', 5)],
  [zlib.Deflate, { strategy: -1 }, range('options.strategy', '>= 0 and <= 4', -1)],
  [zlib.Deflate, { dictionary: 'abc' }, type('options.dictionary')],
  [zlib.Inflate, { dictionary: [1, 2] }, type('options.dictionary')],
  [zlib.BrotliCompress, { params: { 9: 1 } },
   { code: 'ERR_BROTLI_INVALID_PARAM', message: '9 is not a valid Brotli parameter' }],
  [zlib.BrotliCompress, { params: { x: 1 } },
   { code: 'ERR_BROTLI_INVALID_PARAM', message: 'x is not a valid Brotli parameter' }],
  [zlib.BrotliCompress, { params: { '-1': 1 } },
   { code: 'ERR_BROTLI_INVALID_PARAM', message: '-1 is not a valid Brotli parameter' }],
  [zlib.BrotliCompress, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: '5' } },
   type('options.params[key]')],
  // The decoder has no parameter 2: the init failure.
  [zlib.BrotliDecompress, { params: { [zlib.constants.BROTLI_PARAM_LGWIN]: 10 } },
   { code: 'ERR_ZLIB_INITIALIZATION_FAILED', message: 'Initialization failed' }],
];
for (const [Class, options, expected] of rejected) {
  assert.throws(() => new Class(options), expected, `${Class.name} ${JSON.stringify(options)}`);
}

// The same checks guard the one-shot functions and params().
assert.throws(() => zlib.gzipSync('x', { level: 11 }), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => zlib.gzip('x', { level: 11 }, () => {}), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => zlib.gzip('x', {}), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => zlib.gzip('x'), { code: 'ERR_INVALID_ARG_TYPE' });
for (const bad of [1, {}, null, undefined, [1]]) {
  assert.throws(() => zlib.deflateSync(bad), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /^The "buffer" argument must be of type string or an instance of Buffer, TypedArray, DataView, or ArrayBuffer\./,
  });
}
assert.throws(() => zlib.createDeflate().params(10, 0, () => {}),
              range('level', '>= -1 and <= 9', 10));
assert.throws(() => zlib.createDeflate().params(1, 9, () => {}),
              range('strategy', '>= 0 and <= 4', 9));

// Accepted edge values.
const accepted = [
  [zlib.Deflate, { chunkSize: 64 }, { _chunkSize: 64 }],
  [zlib.Deflate, { chunkSize: NaN }, { _chunkSize: 16384 }],
  [zlib.Deflate, { chunkSize: undefined }, { _chunkSize: 16384 }],
  [zlib.Deflate, undefined, { _chunkSize: 16384, _defaultFlushFlag: 0, _finishFlushFlag: 4, _defaultFullFlushFlag: 3 }],
  [zlib.BrotliCompress, null, { _defaultFlushFlag: 0, _finishFlushFlag: 2, _defaultFullFlushFlag: 1 }],
  [zlib.Deflate, { windowBits: 8 }, {}],
  [zlib.Inflate, { windowBits: 0 }, {}],
  [zlib.Gunzip, { windowBits: 0 }, {}],
  [zlib.Unzip, { windowBits: null }, {}],
  [zlib.Deflate, { level: NaN, memLevel: undefined, strategy: NaN }, { _level: -1, _strategy: 0 }],
  [zlib.Deflate, { level: 9, strategy: 4 }, { _level: 9, _strategy: 4 }],
  [zlib.Gzip, { maxOutputLength: 1 }, { _maxOutputLength: 1 }],
  [zlib.Deflate, { flush: 5, finishFlush: 2 }, { _defaultFlushFlag: 5, _finishFlushFlag: 2 }],
  [zlib.Deflate, { dictionary: new DataView(new ArrayBuffer(4)) }, {}],
  [zlib.Deflate, { dictionary: new SharedArrayBuffer(4) }, {}],
  [zlib.BrotliCompress, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: -1 } }, {}],
  [zlib.BrotliCompress, { params: { 0: 1, 1: 4, 2: 10, 5: 100, 6: true } }, {}],
  [zlib.BrotliDecompress, { params: { 0: true, 1: false } }, {}],
  // Transform options go through; the object modes and encoding do not.
  [zlib.Deflate, { highWaterMark: 100, objectMode: true, encoding: 'hex' },
   { readableHighWaterMark: 100, readableObjectMode: false, writableObjectMode: false }],
];
for (const [Class, options, fields] of accepted) {
  const z = new Class(options);
  for (const [key, value] of Object.entries(fields))
    assert.strictEqual(z[key], value, `${Class.name} ${key}`);
  z.close();
  // Without `new` the same.
  assert.ok(Class(options) instanceof Class);
}

// maxOutputLength ends the one-shot functions with the size error.
for (const name of ['gzip', 'deflate', 'brotliCompress']) {
  const expected = { code: 'ERR_BUFFER_TOO_LARGE', message: 'Cannot create a Buffer larger than 1 bytes' };
  assert.throws(() => zlib[`${name}Sync`]('abc', { maxOutputLength: 1 }), expected);
  zlib[name]('abc', { maxOutputLength: 1 }, mustCall((err) => {
    assert.strictEqual(err.code, expected.code);
    assert.strictEqual(err.message, expected.message);
  }));
}
assert.strictEqual(zlib.gunzipSync(zlib.gzipSync('abc'), { maxOutputLength: 3 }).toString(), 'abc');

// The module's surface: exports in order, factories, constants and codes.
{
  const keys = Object.keys(zlib);
  assert.deepStrictEqual(keys.slice(0, 9), [
    'Deflate', 'Inflate', 'Gzip', 'Gunzip', 'DeflateRaw', 'InflateRaw',
    'Unzip', 'BrotliCompress', 'BrotliDecompress']);
  assert.deepStrictEqual(keys.slice(27), [
    'createDeflate', 'createInflate', 'createDeflateRaw', 'createInflateRaw',
    'createGzip', 'createGunzip', 'createUnzip', 'createBrotliCompress',
    'createBrotliDecompress', 'constants', 'codes']);
  assert.strictEqual(zlib.Z_BEST_COMPRESSION, 9);
  assert.strictEqual(zlib.DEFLATE, 1);
  assert.strictEqual(zlib.BROTLI_PARAM_QUALITY, undefined);
  assert.strictEqual(zlib.constants.BROTLI_PARAM_QUALITY, 1);
  assert.ok(!keys.includes('Z_BEST_COMPRESSION'));
  assert.throws(() => { 'use strict'; zlib.Z_BEST_COMPRESSION = 1; }, TypeError);
  assert.strictEqual(Object.keys(zlib.constants).length, 107);
  assert.strictEqual(zlib.codes.Z_DATA_ERROR, -3);
  assert.strictEqual(zlib.codes[-3], 'Z_DATA_ERROR');
  assert.ok(Object.isFrozen(zlib.codes));
  const desc = Object.getOwnPropertyDescriptor(zlib, 'constants');
  assert.strictEqual(desc.writable, false);
  assert.strictEqual(desc.configurable, false);
  assert.ok(zlib.createGzip() instanceof zlib.Gzip);
  assert.ok(zlib.createBrotliDecompress() instanceof zlib.BrotliDecompress);
  assert.ok(new zlib.BrotliCompress() instanceof require('stream').Transform);
}

// bytesRead: the deprecated alias of bytesWritten; DEP0108 is shown once.
{
  const warnings = [];
  process.on('warning', (w) => warnings.push(w));
  const z = zlib.createDeflate();
  zlib.deflateSync('hello', { info: true });
  z.end('hello');
  z.resume();
  z.on('end', mustCall(() => {
    assert.strictEqual(z.bytesWritten, 5);
    assert.strictEqual(z.bytesRead, 5);
    z.bytesRead = 7;
    assert.strictEqual(z.bytesWritten, 7);
    setImmediate(mustCall(() => {
      assert.strictEqual(warnings.length, 1);
      assert.strictEqual(warnings[0].code, 'DEP0108');
      assert.match(warnings[0].message, /^zlib\.bytesRead is deprecated/);
    }));
  }));
}

// params() with the settings in force calls back without a flush.
{
  const z = zlib.createDeflate({ level: 3, strategy: 1 });
  let returned = false;
  z.params(3, 1, mustCall(() => assert.ok(returned)));
  returned = true;
  assert.strictEqual(z.writableLength, 0);
  z.close();
}

// flush() without a kind is the full flush of the stream's family.
for (const [make, expected] of [[zlib.createDeflate, zlib.constants.Z_FULL_FLUSH],
                                [zlib.createBrotliCompress, zlib.constants.BROTLI_OPERATION_FLUSH]]) {
  const z = make();
  const seen = [];
  const write = z._transform;
  z._transform = function(chunk, enc, cb) {
    seen.push(chunk.length === 0 ? this._defaultFullFlushFlag : -1);
    return write.call(this, chunk, enc, cb);
  };
  z.flush(mustCall(() => {
    assert.deepStrictEqual(seen, [expected]);
    z.close(mustCall());
  }));
}

// A closed stream refuses reset(); close(callback) calls back once closed.
{
  const z = zlib.createGzip();
  z.close(mustCall());
  assert.strictEqual(z._closed, true);
  assert.throws(() => z.reset(), { code: 'ERR_INTERNAL_ASSERTION', message: /zlib binding closed/ });
  // flush() after the stream finished calls back on the next tick.
  const f = zlib.createGzip();
  f.resume();
  f.end('x', mustCall(() => f.flush(mustCall())));
}
