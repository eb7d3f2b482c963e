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
    const missing = assert.rejects(fs.promises.readFile(`${__filename}.missing`),
                                   { code: 'ENOENT' }, name);
    forge = undefined;
    const [content, stat] = await Promise.all([text, stats, missing]);
    assert.match(content, /hook has/, name);
    assert.strictEqual(stat.isFile(), true, name);
  }
  hook.disable();
  assert(seen >= forgeries.length * 3, `${seen} requests seen`);
})().then(mustCall());
