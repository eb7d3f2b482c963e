'use strict';
// process.emitWarning's argument forms and the warning objects it makes.

const assert = require('assert');

const received = [];
process.on('warning', (w) => received.push(w));

function myCtor() { process.emitWarning('from ctor', myCtor); }

process.emitWarning('plain');
process.emitWarning('typed', 'CustomWarning');
process.emitWarning('coded', 'CustomWarning', 'C42');
process.emitWarning('options', { type: 'OptWarning', code: 'O1', detail: 'more' });
process.emitWarning(new Error('an error'));
myCtor();

for (const [args, code] of [
  [[1], 'ERR_INVALID_ARG_TYPE'],
  [['x', 5], 'ERR_INVALID_ARG_TYPE'],
  [['x', 'T', 5], 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => process.emitWarning(...args), { code });
}

// Warnings arrive on a later tick, in order.
assert.strictEqual(received.length, 0);
setImmediate(() => {
  const seen = received.map((w) => [w.name, w.message, w.code, w.detail]);
  assert.deepStrictEqual(seen, [
    ['Warning', 'plain', undefined, undefined],
    ['CustomWarning', 'typed', undefined, undefined],
    ['CustomWarning', 'coded', 'C42', undefined],
    ['OptWarning', 'options', 'O1', 'more'],
    ['Error', 'an error', undefined, undefined],
    ['Warning', 'from ctor', undefined, undefined],
  ]);
  // The stack starts at the caller of the ctor.
  assert.doesNotMatch(received[5].stack.split('\n')[1] || '', /myCtor/);
});
