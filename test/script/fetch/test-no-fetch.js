// Flags: --no-experimental-fetch
'use strict';
// Without the option nothing of the library is installed.

const assert = require('assert');

for (const name of ['fetch', 'FormData', 'Headers', 'Request', 'Response'])
  assert.strictEqual(Object.getOwnPropertyDescriptor(globalThis, name), undefined, name);
