'use strict';
// The process object's build and run values and their attributes.

const assert = require('assert');

const readOnly = (obj, key) => {
  const desc = Object.getOwnPropertyDescriptor(obj, key);
  assert.ok(desc, key);
  assert.strictEqual(desc.writable, false, key);
};

for (const key of ['version', 'versions', 'arch', 'platform', 'release']) {
  readOnly(process, key);
}
assert.match(process.version, /^v\d+\.\d+\.\d+$/);
assert.strictEqual(process.version, `v${process.versions.vorn}`);
assert.strictEqual(process.arch, 'x64');
assert.strictEqual(process.platform, 'linux');
assert.deepStrictEqual({ ...process.release }, { name: 'vorn', lts: 'Vantrel' });

// Every published version is a non-empty string, in the fixed key order.
const order = ['vorn', 'v8', 'spidermonkey', 'uv', 'zlib', 'brotli', 'ares',
               'modules', 'nghttp2', 'vrapi', 'orvex', 'sylk', 'openssl',
               'cldr', 'icu', 'tz', 'unicode', 'ngtcp2', 'nghttp3'];
const keys = Object.keys(process.versions);
assert.deepStrictEqual(keys, order.filter((k) => keys.includes(k)));
for (const key of keys) {
  assert.strictEqual(typeof process.versions[key], 'string', key);
  assert.notStrictEqual(process.versions[key], '', key);
}
assert.match(process.versions.spidermonkey, /^102\./);
assert.strictEqual(process.versions.modules, '108');
assert.match(process.versions.brotli, /^\d+\.\d+\.\d+$/);

// Run values.
readOnly(process, 'pid');
assert.strictEqual(typeof process.pid, 'number');
assert.strictEqual(typeof process.ppid, 'number');
assert.strictEqual(process.argv[0], process.execPath);
assert.ok(process.argv[1].endsWith('test-process-object.js'));
assert.ok(Array.isArray(process.execArgv));
process.argv = ['replaced'];  // argv is a plain, writable property
assert.deepStrictEqual(process.argv, ['replaced']);
assert.strictEqual(typeof process.title, 'string');
process.title = 'vorn-title-test';
assert.strictEqual(process.title, 'vorn-title-test');

// debugPort: 0 and 1024..65535, anything else is refused and leaves it.
assert.strictEqual(process.debugPort, 9229);
for (const [value, expected] of [[0, 0], [65535, 65535], ['x', 0],
                                 [1024, 1024]]) {
  process.debugPort = value;
  assert.strictEqual(process.debugPort, expected, `${value}`);
}
for (const bad of [80, 65536, -1]) {
  assert.throws(() => { process.debugPort = bad; },
                { code: 'ERR_OUT_OF_RANGE' });
  assert.strictEqual(process.debugPort, 1024);
}

assert.strictEqual(Object.prototype.toString.call(process), '[object process]');
