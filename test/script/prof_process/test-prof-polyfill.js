// Flags: --expose-internals
'use strict';
// The shell polyfill required by id only exports its version check, and
// the probe functions of this build do nothing.
const assert = require('assert');

const before = Object.getOwnPropertyNames(globalThis);
const polyfill = require('internal/v8_prof_polyfill');
assert.deepStrictEqual(Object.keys(polyfill), ['versionCheck']);
assert.deepStrictEqual(Object.getOwnPropertyNames(globalThis), before);
for (const name of ['os', 'print', 'read', 'quit', 'readline'])
  assert.strictEqual(globalThis[name], undefined, name);

const running = '10.2.154.23-vorn.21';
for (const [line, expected, message] of [
  ['v8-version,10,2,154,23,0', running, undefined],
  ['v8-version,10,2,154,1,0,1', running, undefined],
  ['v8-version,10,2,154,23,0', '10.3.1.0', 'Testing v8 version different from logging version'],
  ['v8-version,10,2,155,23,0', running, 'Testing v8 version different from logging version'],
  ['v8-version,10,2,154', running, 'Unable to read v8-version from log file.'],
  ['v8-version,10,2,154,23,0,0,0', running, 'Unable to read v8-version from log file.'],
  ['v8-versio,10,2,154,23,0', running, 'Unable to read v8-version from log file.'],
  ['', running, 'Unable to read v8-version from log file.'],
]) {
  assert.strictEqual(polyfill.versionCheck(line, expected), message, line);
}

const dtrace = require('internal/dtrace');
assert.deepStrictEqual(Object.keys(dtrace).sort(), [
  'DTRACE_HTTP_CLIENT_REQUEST', 'DTRACE_HTTP_CLIENT_RESPONSE',
  'DTRACE_HTTP_SERVER_REQUEST', 'DTRACE_HTTP_SERVER_RESPONSE',
  'DTRACE_NET_SERVER_CONNECTION', 'DTRACE_NET_STREAM_END',
]);
const socket = new (require('net').Socket)();
for (const probe of Object.values(dtrace))
  assert.strictEqual(probe(socket, {}, 1), undefined);
socket.destroy();
