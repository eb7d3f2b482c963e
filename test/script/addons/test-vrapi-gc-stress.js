// Flags: --gc-stress --expose-gc
'use strict';
// The add-ons' tables again with a collection every few allocations, so
// that a handle the interface forgot to root, or a finalizer that runs too
// early, shows as a wrong status or a crash.

const assert = require('assert');
const path = require('path');

const dir = process.env.VORN_TEST_ADDONS;
const load = (name) => require(path.join(dir, `${name}.vorn`));

const objects = load('vrapi_objects');
assert.strictEqual(objects.propertiesTable(), '');
assert.strictEqual(objects.defineTable({}), '');
assert.strictEqual(objects.tagTable({}), '');
assert.strictEqual(objects.scopeTable({}), '');
const Thing = objects.makeClass();
for (let i = 0; i < 50; i++) assert.strictEqual(new Thing(i).get(), i);

assert.strictEqual(load('vrapi_values').table(), '');
assert.strictEqual(load('vrapi_badinput').table(), '');
assert.strictEqual(load('vrapi_more').runTable(), '');
assert.strictEqual(load('vrapi_refs').runTable(), '');

const data = load('vrapi_data');
assert.strictEqual(data.bufferTable({}), '');
const misc = {};
assert.strictEqual(data.miscTable(misc), '');
misc.rejected.catch(() => {});
for (let i = 0; i < 20; i++) data.finalize();

const async = load('vrapi_async');
assert.strictEqual(async.tsfnTable(), '');
const many = {};
async.tsfnMany(many);
process.on('exit', () => assert.strictEqual(many.delivered, 2500));
