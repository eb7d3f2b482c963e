'use strict';

// A promise request settles the promise it handed out even when a hook has
// replaced or removed the request's `promise` property.

const assert = require('assert');
const { createHook } = require('async_hooks');
const fs = require('fs');
const { mustCall } = require('../common');

const forgeries = [
  ['a number', (resource) => { resource.promise = 1; }],
  ['a plain object', (resource) => { resource.promise = {}; }],
  ['another promise', (resource) => { resource.promise = Promise.resolve(2); }],
  ['nothing', (resource) => { delete resource.promise; }],
];

let forge;
let seen = 0;
const hook = createHook({
  init(id, type, trigger, resource) {
    if (type !== 'FSREQPROMISE' || forge === undefined) return;
    assert.strictEqual(typeof resource.promise?.then, 'function');
    seen++;
    forge(resource);
  },
}).enable();

(async () => {
  for (const [name, change] of forgeries) {
    forge = change;
    const text = fs.promises.readFile(__filename, 'utf8');
    const stats = fs.promises.stat(__filename);
    const missing = fs.promises.readFile(`${__filename}.missing`);
    forge = undefined;
    assert.match(await text, /hook has/, name);
    assert.strictEqual((await stats).isFile(), true, name);
    await assert.rejects(missing, { code: 'ENOENT' }, name);
  }
  hook.disable();
  assert(seen >= forgeries.length * 3, `${seen} requests seen`);
})().then(mustCall());
