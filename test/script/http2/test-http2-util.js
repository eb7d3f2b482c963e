'use strict';
// Flags: --expose-internals
// Settings in their packed and object forms, and header objects mapped to
// the binding's header lists and back.

const assert = require('assert');
const http2 = require('http2');
const { mapToHeaders, toHeaderObject } = require('internal/http2/util');

// Defaults.
assert.deepStrictEqual(http2.getDefaultSettings(), {
  headerTableSize: 4096, enablePush: true, initialWindowSize: 65535,
  maxFrameSize: 16384, maxConcurrentStreams: 4294967295,
  maxHeaderListSize: 65535, maxHeaderSize: 65535,
  enableConnectProtocol: false,
});

// Packed settings: round trip and the range checks.
{
  const packed = http2.getPackedSettings({
    headerTableSize: 100, enablePush: false, maxConcurrentStreams: 7,
    initialWindowSize: 1 << 20, maxFrameSize: 16384, maxHeaderListSize: 99,
    enableConnectProtocol: true,
  });
  assert.strictEqual(packed.length % 6, 0);
  assert.deepStrictEqual(http2.getUnpackedSettings(packed), {
    headerTableSize: 100, enablePush: false, maxConcurrentStreams: 7,
    initialWindowSize: 1 << 20, maxFrameSize: 16384, maxHeaderListSize: 99,
    maxHeaderSize: 99, enableConnectProtocol: true,
  });
  assert.strictEqual(http2.getPackedSettings({}).length, 0);
}

for (const [settings, code, name] of [
  [{ maxFrameSize: 16383 }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'RangeError'],
  [{ maxFrameSize: 2 ** 24 }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'RangeError'],
  [{ headerTableSize: -1 }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'RangeError'],
  [{ initialWindowSize: 2 ** 32 }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'RangeError'],
  [{ maxHeaderSize: 1.5 }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'RangeError'],
  [{ enablePush: 1 }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'TypeError'],
  [{ enableConnectProtocol: 'yes' }, 'ERR_HTTP2_INVALID_SETTING_VALUE', 'TypeError'],
  [null, 'ERR_INVALID_ARG_TYPE', 'TypeError'],
]) {
  assert.throws(() => http2.getPackedSettings(settings), { code, name },
                JSON.stringify(settings));
}

// Unpacking: lengths, unknown ids, validation on request.
{
  assert.throws(() => http2.getUnpackedSettings(Buffer.alloc(5)),
                { code: 'ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH' });
  assert.throws(() => http2.getUnpackedSettings('abcdef'),
                { code: 'ERR_INVALID_ARG_TYPE' });
  assert.deepStrictEqual(
    http2.getUnpackedSettings(Buffer.from([0, 7, 0, 0, 0, 1])), {});
  // id 5 (maxFrameSize) = 100, a value only validation refuses.
  const small = Buffer.from([0, 5, 0, 0, 0, 100]);
  assert.deepStrictEqual(http2.getUnpackedSettings(small), { maxFrameSize: 100 });
  assert.throws(() => http2.getUnpackedSettings(small, { validate: true }),
                { code: 'ERR_HTTP2_INVALID_SETTING_VALUE' });
  // Values above 2^31 stay unsigned.
  const big = Buffer.from([0, 3, 0xff, 0xff, 0xff, 0xff]);
  assert.deepStrictEqual(http2.getUnpackedSettings(big),
                         { maxConcurrentStreams: 2 ** 32 - 1 });
}

// Header objects to lists.
// [packed text, count] -> [[name, value, flags], ...]; each entry is
// name NUL value NUL flags-character.
function entries([text, count]) {
  const out = [];
  let at = 0;
  while (at < text.length) {
    const nameEnd = text.indexOf('\0', at);
    const valueEnd = text.indexOf('\0', nameEnd + 1);
    out.push([text.slice(at, nameEnd), text.slice(nameEnd + 1, valueEnd),
              text.charCodeAt(valueEnd + 1)]);
    at = valueEnd + 2;
  }
  assert.strictEqual(out.length, count);
  return out;
}
{
  const list = mapToHeaders({ 'Set-Cookie': ['a=1', 'b=2'], ':status': 200 });
  assert.strictEqual(list[1], 3);
  assert.deepStrictEqual(entries(list), [
    [':status', '200', 0], ['set-cookie', 'a=1', 0], ['set-cookie', 'b=2', 0],
  ]);
  const sensitive = mapToHeaders({
    authorization: 'x', cookie: 'y', [http2.sensitiveHeaders]: ['Cookie'],
  });
  assert.deepStrictEqual(entries(sensitive),
                         [['authorization', 'x', 0], ['cookie', 'y', 1]]);
  assert.deepStrictEqual(mapToHeaders({ a: [], b: undefined, '': 'x' }),
                         ['', 0]);
  assert.deepStrictEqual(entries(mapToHeaders({ te: 'trailers', x: ['1'] })),
                         [['te', 'trailers', 0], ['x', '1', 0]]);
}

for (const [headers, code] of [
  [{ 'content-type': 'a', 'Content-Type': 'b' }, 'ERR_HTTP2_HEADER_SINGLE_VALUE'],
  [{ 'content-length': ['1', '2'] }, 'ERR_HTTP2_HEADER_SINGLE_VALUE'],
  [{ ':foo': 'x' }, 'ERR_HTTP2_INVALID_PSEUDOHEADER'],
  [{ 'bad name': 'x' }, 'ERR_INVALID_HTTP_TOKEN'],
  [{ te: 'gzip' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
  [{ connection: 'close' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
  [{ 'Transfer-Encoding': 'chunked' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
  [{ 'keep-alive': '5' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
  [{ upgrade: 'h2c' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
  // A NUL would split the packed entry and confuse the native count.
  [{ 'x\0y': 'v' }, 'ERR_INVALID_HTTP_TOKEN'],
  [{ x: 'a\0b' }, 'ERR_HTTP2_INVALID_HEADER_VALUE'],
  [{ x: ['ok', 'a\0b'] }, 'ERR_HTTP2_INVALID_HEADER_VALUE'],
  [{ ':path': '/\0' }, 'ERR_HTTP2_INVALID_HEADER_VALUE'],
]) {
  assert.throws(() => mapToHeaders(headers), { code }, JSON.stringify(headers));
}

// Lists received from the peer to header objects.
{
  const obj = toHeaderObject([
    ':status', '204', 'cookie', 'a', 'cookie', 'b', 'accept', 'x',
    'accept', 'y', 'content-type', 'first', 'content-type', 'second',
    'set-cookie', 's1', 'set-cookie', 's2', 'x-one', 'v',
  ], ['cookie']);
  assert.strictEqual(Object.getPrototypeOf(obj), null);
  assert.strictEqual(obj[':status'], 204);
  assert.strictEqual(obj.cookie, 'a; b');
  assert.strictEqual(obj.accept, 'x, y');
  assert.strictEqual(obj['content-type'], 'first');
  assert.deepStrictEqual(obj['set-cookie'], ['s1', 's2']);
  assert.strictEqual(obj['x-one'], 'v');
  assert.deepStrictEqual(obj[http2.sensitiveHeaders], ['cookie']);
  assert.deepStrictEqual(toHeaderObject(['set-cookie', 'one'], [])['set-cookie'],
                         ['one']);
}

assert.strictEqual(http2.sensitiveHeaders.description,
                   'vornjs.http2.sensitiveHeaders');
