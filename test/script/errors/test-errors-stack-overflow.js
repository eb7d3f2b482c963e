'use strict';

// Running out of stack is a RangeError, as scripts that guard deep recursion
// test it, in the main realm and in a vm context alike.

const assert = require('assert');
const vm = require('vm');

const probe = `
  function deep() { return deep() + 1; }
  let caught;
  try { deep(); } catch (e) { caught = e; }
  [caught instanceof RangeError, caught instanceof Error, caught.name,
   caught.constructor === RangeError, String(caught).startsWith('RangeError: '),
   caught.stack.startsWith('RangeError: ')]`;
const expected = [true, true, 'RangeError', true, true, true];

assert.deepStrictEqual(eval(probe), expected);
assert.deepStrictEqual([...vm.runInNewContext(probe)], expected);

// Other errors keep their kinds.
assert.strictEqual(Object.getPrototypeOf(new RangeError('x')),
                   RangeError.prototype);
assert.strictEqual(new TypeError('x') instanceof RangeError, false);
