'use strict';
// process.binding: the allow list, the legacy util wrapper and the
// once-per-name deprecation warning.

const assert = require('assert');

const refused = ['fs_dir', 'worker', 'builtins', 'no_such_binding'];
for (const name of refused) {
  assert.throws(() => process.binding(name), (err) => {
    assert.strictEqual(err.constructor, Error);
    assert.strictEqual(err.message, `No such module: ${name}`);
    assert.strictEqual(err.code, undefined);
    return true;
  }, name);
}

const natives = process.binding('natives');
assert.strictEqual(typeof natives.config, 'string');
assert.strictEqual(typeof natives['internal/bootstrap/loaders'], 'string');
assert.strictEqual(Object.getPrototypeOf(process.binding('constants')), null);

const util = process.binding('util');
assert.notStrictEqual(process.binding('util'), util);
assert.deepStrictEqual(Object.keys(util).sort(), [
  'isAnyArrayBuffer', 'isArrayBuffer', 'isArrayBufferView', 'isAsyncFunction',
  'isDataView', 'isDate', 'isExternal', 'isMap', 'isMapIterator',
  'isNativeError', 'isPromise', 'isRegExp', 'isSet', 'isSetIterator',
  'isTypedArray', 'isUint8Array',
]);

const warnings = [];
process.on('warning', (w) => warnings.push(w));
for (let i = 0; i < 2; i++) {
  try {
    process.binding('v8');
  } catch {
    // The binding itself may not be built in; the warning comes first.
  }
}
setImmediate(() => {
  const deprecations = warnings.filter((w) => w.code === 'DEP0111');
  assert.strictEqual(deprecations.length, 1);
  assert.strictEqual(deprecations[0].name, 'DeprecationWarning');
  assert.strictEqual(deprecations[0].message,
                     "Access to process.binding('v8') is deprecated.");
});
