'use strict';
// Every function of the stable C interface with a null environment, and
// every script-calling one while an exception is pending: statuses only,
// never a crash.

const assert = require('assert');
const path = require('path');

const bad = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_badinput.vorn'));
assert.strictEqual(bad.table(), '');
