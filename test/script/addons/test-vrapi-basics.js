'use strict';
// The stable C interface from a C add-on: its table of calls and statuses,
// exceptions parked and rethrown on return, callbacks into script, the
// module file name as a URL, and init results replacing module.exports.

const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');

const addon = (name) => path.join(process.env.VORN_TEST_ADDONS, `${name}.vorn`);
const basics = require(addon('vrapi_basics'));

// Every row of the add-on's table, reported as one text of mismatches.
assert.strictEqual(basics.runTable(), '');

assert.strictEqual(basics.add(2, 40), 42);
assert.strictEqual(basics.add.name, 'add');

// A callback that throws and then returns: script sees only the throw.
assert.throws(() => basics.throwCoded(), {
  name: 'TypeError', code: 'ERR_TEST_CODE', message: 'thrown from C',
});

// A call into script: its result, or status 10 with the exception parked.
const ok = basics.callBack((a, b) => a + b);
assert.deepStrictEqual([ok.status, ok.result], [0, 3]);
const boom = new Error('boom');
const failed = basics.callBack(() => { throw boom; });
assert.deepStrictEqual([failed.status, failed.result], [10, boom]);

assert.strictEqual(basics.fileName(), pathToFileURL(addon('vrapi_basics')).href);

// An old-style module record; its init's result replaces module.exports.
assert.strictEqual(require(addon('vrapi_replace')), 42);

// Each load runs the entry again into fresh exports.
const again = { exports: {} };
process.dlopen(again, addon('vrapi_basics'));
assert.strictEqual(again.exports.add(1, 1), 2);
assert.notStrictEqual(again.exports.add, basics.add);
