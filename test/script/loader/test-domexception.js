'use strict';
// The global DOMException: names, legacy codes and constants.

const assert = require('assert');

const codes = [
  ['IndexSizeError', 1],
  ['NotFoundError', 8],
  ['SyntaxError', 12],
  ['AbortError', 20],
  ['DataCloneError', 25],
  ['ValidationError', 0],
  ['DOMStringSizeError', 0],
  ['NoDataAllowedError', 0],
  ['OperationError', 0],
];
for (const [name, code] of codes) {
  const e = new DOMException('m', name);
  assert.strictEqual(e.name, name);
  assert.strictEqual(e.code, code, name);
  assert.strictEqual(e.message, 'm');
  assert(e instanceof Error);
}
assert.strictEqual(DOMException.NOT_FOUND_ERR, 8);
assert.strictEqual(DOMException.prototype.TIMEOUT_ERR, 23);
assert.throws(() => DOMException.prototype.name, {
  name: 'TypeError',
  code: 'ERR_INVALID_THIS',
});
const withCause = new DOMException('m', { name: 'AbortError', cause: 'why' });
assert.strictEqual(withCause.cause, 'why');
assert.strictEqual(withCause.code, 20);

// Assigning the global replaces the accessor.
globalThis.DOMException = 1;
assert.strictEqual(DOMException, 1);
