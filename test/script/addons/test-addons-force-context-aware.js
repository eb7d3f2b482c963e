// Flags: --force-context-aware
'use strict';
// --force-context-aware refuses a record with only an old-style register
// function, even on its first load, and unmaps it; context-aware records
// and exported entries still load.

const assert = require('assert');
const fs = require('fs');
const path = require('path');

const addon = (name) => path.join(process.env.VORN_TEST_ADDONS, `${name}.vorn`);
assert.throws(() => require(addon('old_style')), {
  name: 'Error',
  code: 'ERR_NON_CONTEXT_AWARE_DISABLED',
  message: 'Loading non context-aware native addons has been disabled',
});
assert.ok(!fs.readFileSync('/proc/self/maps', 'latin1')
  .includes(fs.realpathSync(addon('old_style'))));
assert.strictEqual(require(addon('context_aware')).loads, 1);
assert.strictEqual(require(addon('module_init')).entry, true);
