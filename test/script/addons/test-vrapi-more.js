'use strict';
// Errors, coercions, arrays, symbols, new.target and the interface version
// from a C add-on's table of calls and statuses.

const assert = require('assert');
const path = require('path');

const more = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_more.vorn'));
assert.strictEqual(more.runTable(), '');
assert.strictEqual(more.hasNewTarget(), false);
assert.strictEqual(new more.hasNewTarget() instanceof Object, true);
assert.strictEqual(process.versions.vrapi, '8');
