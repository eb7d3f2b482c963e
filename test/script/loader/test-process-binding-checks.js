'use strict';
// The raw bindings that process.binding() hands out check their arguments
// natively. A script that calls them wrongly gets an exception, not an
// aborted process, and the binding still works afterwards.

const assert = require('assert');
const vm = require('vm');

const calls = [
  () => process.binding('fs').open(),
  () => process.binding('fs').close('x'),
  () => new (process.binding('tcp_wrap').TCP)(),
  () => process.binding('uv').errname('x'),
  () => process.binding('contextify').makeContext(),
  () => process.binding('buffer').byteLengthUtf8(),
  () => process.binding('inspector').consoleCall(),
  () => new (process.binding('zlib').Zlib)(),
  () => process.binding('url').parse(),
  () => process.binding('cares_wrap').getaddrinfo(),
  // Checks that fail with a request or a handle half made.
  () => process.binding('fs').readlink('/', 'utf8', 'sync', undefined),
  () => new (process.binding('crypto').KeyObjectHandle)().getSymmetricKeySize(),
  () => new (process.binding('crypto').Sign)().init(Symbol('sha256')),
  // (A plain object for a stream request is a TypeError now:
  // test-process-binding-kinds.js.)
  // From code the vm module compiled, and from inside a callback.
  () => vm.runInThisContext("process.binding('fs').open()"),
  () => [1].forEach(() => process.binding('buffer').byteLengthUtf8(1)),
];

// Twice: a failure leaves nothing behind that changes the next one.
for (const call of [...calls, ...calls]) {
  assert.throws(call, (err) => {
    assert.strictEqual(err.constructor, Error);
    assert.strictEqual(err.code, 'ERR_INTERNAL_ASSERTION');
    assert.match(err.message,
                 /^(Assertion `.+' failed \(src\/[\w/.-]+:\d+\)|v8::\S+ .+)\n/);
    assert.match(err.message, /incorrect usage of vorn internals/);
    return true;
  }, String(call));
}

assert.strictEqual(process.binding('buffer').byteLengthUtf8('héllo'), 6);
const fs = require('fs');
assert.strictEqual(fs.readFileSync(__filename, 'utf8').includes('byteLengthUtf8'), true);
