'use strict';
// Corrupt, truncated and dictionary-less input: the engine's errors with
// their messages, codes and errno, synchronously and on streams.

const assert = require('assert');
const zlib = require('zlib');
const { mustCall } = require('../common.js');

const text = Buffer.from('hello hello hello hello');
const gz = zlib.gzipSync(text);
const df = zlib.deflateSync(text);
const raw = zlib.deflateRawSync(text);
const br = zlib.brotliCompressSync(text);
const dict = Buffer.from('hello dictionary');
const withDict = zlib.deflateSync(text, { dictionary: dict });
const flip = (buf, index) => {
  const copy = Buffer.from(buf);
  copy[(index + copy.length) % copy.length] ^= 1;
  return copy;
};

const dataError = (message) => [message, 'Z_DATA_ERROR', -3];
const eof = ['unexpected end of file', 'Z_BUF_ERROR', -5];
const cases = [
  ['inflate', Buffer.from('garbage!'), {}, dataError('incorrect header check')],
  ['gunzip', Buffer.from('garbage!'), {}, dataError('incorrect header check')],
  ['gunzip', df, {}, dataError('incorrect header check')],
  ['unzip', Buffer.from('garbage!'), {}, dataError('incorrect header check')],
  ['inflate', Buffer.from([0x78, 0x9c, 0xff, 0xff]), {}, dataError('invalid block type')],
  ['inflateRaw', Buffer.from([0xff, 0xff]), {}, dataError('invalid block type')],
  ['gunzip', flip(gz, -8), {}, dataError('incorrect data check')],
  ['gunzip', flip(gz, -1), {}, dataError('incorrect length check')],
  ['inflate', flip(df, -1), {}, dataError('incorrect data check')],
  ['inflate', df.subarray(0, df.length - 3), {}, eof],
  ['gunzip', gz.subarray(0, 12), {}, eof],
  ['unzip', gz.subarray(0, 1), {}, eof],
  ['inflateRaw', raw.subarray(0, 5), {}, eof],
  ['inflate', Buffer.alloc(0), {}, eof],
  ['gunzip', Buffer.alloc(0), {}, eof],
  ['inflate', withDict, {}, ['Missing dictionary', 'Z_NEED_DICT', 2]],
  ['unzip', withDict, {}, ['Missing dictionary', 'Z_NEED_DICT', 2]],
  ['inflate', withDict, { dictionary: Buffer.from('other') }, ['Bad dictionary', 'Z_NEED_DICT', 2]],
  ['brotliDecompress', Buffer.from('garbage!'), {}, ['Decompression failed', 'ERR_PADDING_1', -14]],
  ['brotliDecompress', br.subarray(0, br.length - 2), {}, eof],
  ['brotliDecompress', Buffer.alloc(0), {}, eof],
];

for (const [name, input, options, [message, code, errno]] of cases) {
  const label = `${name} ${input.toString('hex').slice(0, 16)}`;
  assert.throws(() => zlib[`${name}Sync`](input, options), (err) => {
    assert.strictEqual(err.constructor, Error, label);
    assert.deepStrictEqual([err.message, err.code, err.errno], [message, code, errno], label);
    return true;
  });
  zlib[name](input, options, mustCall((err, out) => {
    assert.deepStrictEqual([err.message, err.code, err.errno], [message, code, errno], label);
    assert.strictEqual(out, undefined);
  }));
}

// A stream that fails emits "error" once, then "close"; the chunk being
// written and those queued behind it call back with the error, once each.
for (const make of [zlib.createGunzip, zlib.createBrotliDecompress]) {
  const s = make();
  const events = [];
  s.on('error', (err) => events.push(`error ${err.code}`));
  s.on('close', mustCall(() => {
    assert.strictEqual(events.filter((e) => e.startsWith('error')).length, 1);
    assert.strictEqual(s._closed, true);
    assert.strictEqual(s.destroyed, true);
  }));
  const onWrite = (n) => mustCall((err) => {
    assert.ok(err instanceof Error);
    events.push(`write ${n}`);
  });
  s.write(Buffer.from('not compressed at all, not in any format'), onWrite(1));
  s.write(Buffer.from('more'), onWrite(2));
}

// Truncated data with the finish flush relaxed is not an error: the stream
// gives what it could decode.
{
  const partial = zlib.inflateSync(df.subarray(0, df.length - 6),
                                   { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  assert.ok(text.toString().startsWith(partial.toString()));
  const partialBr = zlib.brotliDecompressSync(br.subarray(0, br.length - 2),
                                              { finishFlush: zlib.constants.BROTLI_OPERATION_FLUSH });
  assert.ok(text.toString().startsWith(partialBr.toString()));
}
