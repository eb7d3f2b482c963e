'use strict';
// Flags: --expose-internals --no-warnings
// The http2 binding's shared state: settings packing and defaults, the
// option flag word, constants, error names and strings, header-list checks.

const assert = require('assert');
const h2 = require('../../fixtures/http2/h2-binding');
const { binding, constants } = h2;

// The shared buffer: 320 bytes, the views at their places.
{
  const views = {
    sessionState: [Float64Array, 9, 0], streamState: [Float64Array, 6, 72],
    streamStats: [Float64Array, 6, 120], sessionStats: [Float64Array, 9, 168],
    optionsBuffer: [Uint32Array, 11, 240], settingsBuffer: [Uint32Array, 8, 284],
  };
  for (const [name, [type, length, offset]] of Object.entries(views)) {
    const view = binding[name];
    assert.ok(view instanceof type, name);
    assert.strictEqual(view.length, length, name);
    assert.strictEqual(view.byteOffset, offset, name);
    assert.strictEqual(view.buffer.byteLength, 320, name);
    assert.strictEqual(view.buffer, binding.sessionState.buffer, name);
  }
}

// Settings packing follows ascending ids whatever the buffer order.
{
  const cases = [
    // [settings by buffer index, packed (id, value) pairs]
    [{ 0: 100, 4: 5 }, [[1, 100], [3, 5]]],
    [{}, []],
    [{ 6: 1, 5: 8192, 3: 16384, 2: 1 << 20, 1: 0, 4: 7, 0: 0 },
     [[1, 0], [2, 0], [3, 7], [4, 1 << 20], [5, 16384], [6, 8192], [8, 1]]],
    [{ 2: 65535 }, [[4, 65535]]],
  ];
  for (const [settings, pairs] of cases) {
    h2.writeSettings(settings);
    const packed = binding.packSettings();
    const expected = Buffer.alloc(pairs.length * 6);
    pairs.forEach(([id, value], i) => {
      expected.writeUInt16BE(id, i * 6);
      expected.writeUInt32BE(value >>> 0, i * 6 + 2);
    });
    assert.deepStrictEqual(packed, expected, JSON.stringify(settings));
  }
}

// Defaults, with the flag word all seven bits.
binding.settingsBuffer.fill(0);
binding.refreshDefaultSettings();
assert.deepStrictEqual(Array.from(binding.settingsBuffer),
                       [4096, 1, 65535, 16384, 4294967295, 65535, 0, 127]);

// Constants: hidden ones readable but not enumerable, all read-only.
{
  const keys = Object.keys(constants);
  for (const hidden of ['NGHTTP2_HCAT_REQUEST', 'NGHTTP2_ERR_NOMEM',
                        'STREAM_OPTION_GET_TRAILERS']) {
    assert.ok(!keys.includes(hidden), hidden);
    assert.ok(hidden in constants, hidden);
  }
  const table = [
    ['NGHTTP2_HCAT_REQUEST', 0], ['NGHTTP2_ERR_NOMEM', -901],
    ['NGHTTP2_ERR_FRAME_SIZE_ERROR', -522], ['PADDING_STRATEGY_CALLBACK', 1],
    ['PADDING_STRATEGY_ALIGNED', 1], ['PADDING_STRATEGY_MAX', 2],
    ['DEFAULT_SETTINGS_MAX_CONCURRENT_STREAMS', 4294967295],
    ['MAX_INITIAL_WINDOW_SIZE', 2147483647], ['NGHTTP2_DEFAULT_WEIGHT', 16],
    ['NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL', 8],
    ['HTTP2_HEADER_STATUS', ':status'], ['HTTP2_HEADER_CONTENT_MD5', 'content-md5'],
    ['HTTP2_HEADER_HTTP2_SETTINGS', 'http2-settings'],
    ['HTTP2_METHOD_VERSION_CONTROL', 'VERSION-CONTROL'],
    ['HTTP2_METHOD_GET', 'GET'], ['HTTP_STATUS_TEAPOT', 418],
    ['HTTP_STATUS_NETWORK_AUTHENTICATION_REQUIRED', 511],
  ];
  for (const [name, value] of table) assert.strictEqual(constants[name], value, name);
  assert.strictEqual(keys.filter((k) => k.startsWith('HTTP2_HEADER_')).length, 86);
  assert.strictEqual(keys.filter((k) => k.startsWith('HTTP2_METHOD_')).length, 39);
  assert.strictEqual(keys.filter((k) => k.startsWith('HTTP_STATUS_')).length, 63);
  assert.throws(() => { 'use strict'; constants.NGHTTP2_NO_ERROR = 5; }, TypeError);
  assert.throws(() => { delete constants.NGHTTP2_CANCEL; }, TypeError);
  assert.strictEqual(binding.kSessionUint8FieldCount, 12);
  assert.strictEqual(binding.kSessionMaxRejectedStreams, 8);
}

assert.strictEqual(binding.nameForErrorCode.length, 14);
assert.strictEqual(binding.nameForErrorCode[11], 'NGHTTP2_ENHANCE_YOUR_CALM');
assert.strictEqual(binding.nameForErrorCode[14], undefined);

// Library messages, negative codes accepted as they are.
for (const [code, text] of [[-505, 'Protocol error'], [-509, 'No more Stream ID available'],
                            [-901, 'Out of memory'], [0, 'Success']]) {
  assert.strictEqual(binding.nghttp2ErrorString(code), text);
}

// A fresh session's fields: no listeners, the flood limits 1000 and 100.
{
  const session = new binding.Http2Session(h2.SERVER);
  const fields = new DataView(session.fields.buffer);
  assert.strictEqual(session.fields.length, 12);
  assert.strictEqual(fields.getUint8(0), 0);
  assert.strictEqual(fields.getUint32(4, true), 1000);
  assert.strictEqual(fields.getUint32(8, true), 100);
  session.destroy(0, true);
  session.destroy(0, true);
}

// Header lists that do not hold what their count says are refused before
// any frame is made; so are origin lists.
{
  const { wiredSession } = require('../../fixtures/http2/h2-wire');
  const wire = wiredSession(h2.CLIENT);
  const bad = [
    ['a\0b\0\0', 2],          // fewer entries than the count
    [':path\0/', 1],           // the last value has no end
    [':path\0/\0', 1],         // no flags byte
    ['x', 1],                  // a name without end
    ['a\0b\0\0', 1000000],     // a count no text of this length can hold
  ];
  for (const list of bad) {
    assert.throws(() => wire.session.request(list, 0, 0, 16, false),
                  { code: 'ERR_INVALID_ARG_VALUE' }, JSON.stringify(list));
  }
  assert.throws(() => wire.session.origin('https://a.example\0', 2),
                { code: 'ERR_INVALID_ARG_VALUE' });
  wire.session.destroy(0, true);
}

// Arguments that break the binding's contract throw coded errors; none
// reaches a native check.
{
  const { wiredSession } = require('../../fixtures/http2/h2-wire');
  const wire = wiredSession(h2.SERVER);
  const { session } = wire;
  const stream = wiredSession(h2.CLIENT).session.request(
    h2.packHeaders([[':method', 'GET'], [':path', '/'], [':scheme', 'http'],
                    [':authority', 'x']]), 0, 0, 16, false);
  const symbol = Symbol('not a number');
  const calls = [
    ['ERR_CONSTRUCT_CALL_REQUIRED', () => binding.Http2Session(0)],
    ['ERR_INVALID_ARG_TYPE', () => session.consume({})],
    ['ERR_INVALID_ARG_TYPE', () => session.consume(42)],
    ['ERR_INVALID_ARG_VALUE', () => session.consume(wire.stream)],
    ['ERR_INVALID_ARG_TYPE', () => session.receive('bytes')],
    ['ERR_INVALID_ARG_TYPE', () => session.request('x', 0, 0, 16, false)],
    ['ERR_INVALID_ARG_TYPE', () => session.request(['x', 0], 0, 0, 16, false)],
    ['ERR_INVALID_ARG_TYPE', () => session.request([1, 1], 0, 0, 16, false)],
    [TypeError, () => session.request(['', 0], symbol, 0, 16, false)],
    ['ERR_INVALID_ARG_VALUE', () => session.ping(Buffer.alloc(7), () => {})],
    ['ERR_INVALID_ARG_TYPE', () => session.ping(undefined, 'cb')],
    ['ERR_INVALID_ARG_TYPE', () => session.settings(null)],
    ['ERR_INVALID_ARG_VALUE', () => session.altsvc(1, 'https://a', 'h2')],
    ['ERR_INVALID_ARG_VALUE', () => session.altsvc(0, '', 'h2')],
    ['ERR_INVALID_ARG_VALUE', () => session.altsvc(0, 'o'.repeat(16383), '')],
    ['ERR_INVALID_ARG_TYPE', () => session.origin(5, 1)],
    ['ERR_OUT_OF_RANGE', () => session.origin('', -1)],
    ['ERR_INVALID_ARG_VALUE', () => session.origin('https://a\0', 0)],
    [TypeError, () => session.goaway(symbol, 0)],
    [TypeError, () => session.destroy(symbol)],
    ['ERR_INVALID_ARG_TYPE', () => binding.setCallbackFunctions(() => {})],
    ['ERR_INVALID_ARG_TYPE', () => stream.respond({}, 0)],
    [TypeError, () => stream.priority(symbol, 16, false, false)],
    [TypeError, () => stream.rstStream(symbol)],
  ];
  for (const [code, call] of calls) {
    assert.throws(call, typeof code === 'string' ? { code } : code, call.toString());
  }

  // A destroyed stream reports itself closed instead.
  stream.destroy();
  const closed = constants.NGHTTP2_ERR_STREAM_CLOSED;
  assert.strictEqual(stream.respond(h2.packHeaders([[':status', 200]]), 0), closed);
  assert.strictEqual(stream.info(h2.packHeaders([[':status', 100]])), closed);
  assert.strictEqual(stream.trailers(h2.packHeaders([])), closed);
  assert.strictEqual(stream.pushPromise(h2.packHeaders([]), 0), closed);
  assert.strictEqual(stream.priority(0, 16, false, false), closed);
  assert.strictEqual(stream.rstStream(8), undefined);
  assert.strictEqual(stream.readStart(), 0);
  assert.strictEqual(stream.readStop(), 0);
  session.destroy(0, true);
  assert.strictEqual(session.ping(undefined, () => {}), false);
  assert.strictEqual(session.settings(() => {}), false);
  assert.strictEqual(session.request(h2.packHeaders([]), 0, 0, 16, false),
                     constants.NGHTTP2_ERR_SESSION_CLOSING === undefined ? -530 : constants.NGHTTP2_ERR_SESSION_CLOSING);
}
