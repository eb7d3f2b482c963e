'use strict';
// Each immediate and timeout runs with itself as the execution resource and
// its own async id; what runs between and after them (promise jobs, ticks,
// native callbacks, a callback after one that threw) never sees an earlier
// one's object.

const assert = require('assert');
const fs = require('fs');
const { executionAsyncResource, executionAsyncId } = require('async_hooks');

const seen = [];
const record = (where) => {
  seen.push({ where, resource: executionAsyncResource(), id: executionAsyncId() });
};

// [kind, schedule]: two of each in a row, each queueing a promise job and a
// tick that run before the next one.
const kinds = [
  ['immediate', (fn) => setImmediate(fn)],
  ['timeout', (fn) => setTimeout(fn, 1)],
];
const own = new Map();
for (const [kind, schedule] of kinds) {
  for (const n of [1, 2]) {
    const where = `${kind} ${n}`;
    const handle = schedule(() => {
      record(where);
      Promise.resolve().then(() => record(`${where} promise`));
      process.nextTick(() => record(`${where} tick`));
    });
    own.set(where, handle);
  }
}

// A callback that throws leaves no context behind for the next one.
process.once('uncaughtException', (err) => assert.strictEqual(err.message, 'boom'));
const thrower = setImmediate(() => {
  record('thrower');
  throw new Error('boom');
});
own.set('thrower', thrower);
const afterThrow = setImmediate(() => {
  record('after throw');
  fs.access(__filename, () => record('native callback'));
});
own.set('after throw', afterThrow);

process.on('exit', () => {
  const by = Object.fromEntries(seen.map((s) => [s.where, s]));
  for (const [where, handle] of own) {
    assert.ok(by[where], where);
    assert.strictEqual(by[where].resource, handle, where);
    assert.strictEqual(by[where].id, handle[Object.getOwnPropertySymbols(handle)
      .find((s) => String(s) === 'Symbol(async_id_symbol)')], where);
  }
  const handles = new Set(own.values());
  for (const { where, resource } of seen) {
    if (own.has(where)) continue;
    assert.ok(resource !== undefined, where);
    assert.ok(!handles.has(resource), `${where} saw a timer's object`);
  }
  assert.strictEqual(seen.length, own.size + 2 * 4 + 1);
});
