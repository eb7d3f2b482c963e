'use strict';

// Every function of both flavours rejects a non-string argument with a
// coded error naming the argument; toNamespacedPath never throws.

const assert = require('assert');
const { posix, win32 } = require('path');

// [function, arguments, name of the rejected argument, received]
const cases = [
  ['resolve', [1], 'path', 'type number (1)'],
  ['resolve', ['a', null], 'path', 'null'],
  ['normalize', [undefined], 'path', 'undefined'],
  ['isAbsolute', [{}], 'path', 'an instance of Object'],
  ['join', ['a', 2], 'path', 'type number (2)'],
  ['join', [''], null],
  ['relative', [1, 'a'], 'from', 'type number (1)'],
  ['relative', ['a', 1], 'to', 'type number (1)'],
  ['dirname', [true], 'path', 'type boolean (true)'],
  ['basename', [1], 'path', 'type number (1)'],
  // The suffix is checked first.
  ['basename', [1, 2], 'ext', 'type number (2)'],
  ['basename', ['a', null], 'ext', 'null'],
  ['extname', [[]], 'path', 'an instance of Array'],
  ['parse', [1], 'path', 'type number (1)'],
  ['format', [null], 'pathObject', 'null', 'object'],
  ['format', ['a/b'], 'pathObject', 'type string (\'a/b\')', 'object'],
  ['format', [[]], 'pathObject', 'an instance of Array', 'object'],
  ['toNamespacedPath', [1], null],
  ['toNamespacedPath', [undefined], null],
];

for (const flavour of [posix, win32]) {
  for (const [fn, args, name, received, type = 'string'] of cases) {
    const call = () => flavour[fn](...args);
    const label = `${flavour.sep === '/' ? 'posix' : 'win32'}.${fn}`;
    if (name === null) {
      call();
      continue;
    }
    assert.throws(call, {
      code: 'ERR_INVALID_ARG_TYPE',
      name: 'TypeError',
      message: `The "${name}" argument must be of type ${type}. ` +
               `Received ${received}`,
    }, label);
  }
}
