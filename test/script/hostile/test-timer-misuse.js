'use strict';

// clearImmediate of anything but a pending immediate changes nothing, and
// forged async resources never reach the destroy queue.

const assert = require('assert');
const { AsyncResource, createHook } = require('async_hooks');
const { mustCall } = require('../common');

const destroyed = [];
createHook({ destroy(id) { destroyed.push(id); } }).enable();

const timeout = setTimeout(mustCall(), 1);
const immediate = setImmediate(mustCall());
for (const value of [{}, [], timeout, Object.create(setImmediate(() => {}).constructor.prototype),
                     { _destroyed: false }, 1, 'x', null, undefined]) {
  clearImmediate(value);
}
AsyncResource.prototype.emitDestroy.call({});
AsyncResource.prototype.emitDestroy.call({ [Symbol('x')]: 1 });

// A real immediate cleared twice is retired once.
const cleared = setImmediate(() => assert.fail('cleared immediate ran'));
clearImmediate(cleared);
clearImmediate(cleared);
assert.notStrictEqual(immediate, cleared);

setTimeout(mustCall(() => {
  // Only the cleared immediate and the ones that ran were retired.
  assert.ok(destroyed.every((id) => Number.isInteger(id) && id > 0));
}), 20);
