'use strict';
// What the bootstrap scripts leave on process and the global object.

const assert = require('assert');
const EventEmitter = require('events');

const checks = [
  [Object.prototype.toString.call(process), '[object process]'],
  [Object.prototype.toString.call(globalThis), '[object global]'],
  [global, globalThis],
  [process instanceof EventEmitter, true],
  [process.domain, null],
  [process._exiting, false],
  [process.features.cached_builtins, false],
  [process.features.uv, true],
  [typeof process.nextTick, 'function'],
  [typeof process.emitWarning, 'function'],
  [typeof queueMicrotask, 'function'],
  [typeof setImmediate, 'function'],
  [typeof setTimeout, 'function'],
  [typeof AbortController, 'function'],
  [typeof EventTarget, 'function'],
  [Buffer, require('buffer').Buffer],
  [atob(btoa('vorn')), 'vorn'],
];
for (const [actual, expected] of checks) assert.strictEqual(actual, expected);

const descriptors = [
  // object, key, enumerable, writable or "accessor", configurable
  [globalThis, 'process', false, 'accessor', true],
  [globalThis, 'Buffer', false, 'accessor', true],
  [globalThis, 'atob', true, true, true],
  [globalThis, 'queueMicrotask', true, true, true],
  [globalThis, 'setTimeout', true, true, true],
  [globalThis, 'console', false, true, true],
  [globalThis, 'AbortController', false, true, true],
  [process, 'features', true, false, false],
  [process, 'config', true, 'accessor', true],
  [process, '_exiting', true, 'accessor', true],
];
for (const [object, key, enumerable, writable, configurable] of descriptors) {
  const d = Object.getOwnPropertyDescriptor(object, key);
  assert.strictEqual(d.enumerable, enumerable, key);
  assert.strictEqual(d.configurable, configurable, key);
  if (writable === 'accessor') assert.strictEqual(typeof d.get, 'function', key);
  else assert.strictEqual(d.writable, writable, key);
}

// The global process and Buffer accessors can be replaced and read back.
for (const name of ['process', 'Buffer']) {
  const saved = globalThis[name];
  globalThis[name] = 1;
  assert.strictEqual(globalThis[name], 1);
  globalThis[name] = saved;
}

// allowedVornEnvironmentFlags becomes a data property on first read.
const flags = process.allowedVornEnvironmentFlags;
assert.strictEqual(process.allowedVornEnvironmentFlags, flags);
assert.strictEqual(
  'value' in Object.getOwnPropertyDescriptor(process, 'allowedVornEnvironmentFlags'),
  true);

// Timers and immediates are listed after the native requests and handles.
{
  const before = process.getActiveResourcesInfo().length;
  const timers = [setTimeout(() => {}, 1000), setTimeout(() => {}, 1000)];
  const immediate = setImmediate(() => {});
  const info = process.getActiveResourcesInfo();
  assert.strictEqual(info.length, before + 3);
  assert.deepStrictEqual(info.slice(-3), ['Timeout', 'Timeout', 'Immediate']);
  timers.forEach(clearTimeout);
  clearImmediate(immediate);
}
