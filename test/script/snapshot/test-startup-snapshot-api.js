'use strict';
// v8.startupSnapshot in a process that is not building a snapshot.

const assert = require('assert');
const { startupSnapshot } = require('v8');

assert.strictEqual(startupSnapshot.isBuildingSnapshot(), false);

// The not-building check comes before the argument check.
for (const name of ['addSerializeCallback', 'addDeserializeCallback',
                    'setDeserializeMainFunction']) {
  for (const arg of [() => {}, 42]) {
    assert.throws(() => startupSnapshot[name](arg), {
      code: 'ERR_NOT_BUILDING_SNAPSHOT',
      name: 'Error',
      message: 'Operation cannot be invoked when not building startup snapshot',
    }, name);
  }
}
