// Flags: --expose-internals
'use strict';

// Each row runs one validator; `null` means it must pass, otherwise the row
// gives the code and the exact message of the error it must throw.

const assert = require('assert');
const v = require('internal/validators');

const maxSafe = '9007199254740991';

async function asyncFn() {}

// [validator, arguments, expected error: [code, message] or null]
const cases = [
  ['validateString', ['s', 'name'], null],
  ['validateString', [1, 'name'], ['ERR_INVALID_ARG_TYPE',
    'The "name" argument must be of type string. Received type number (1)']],

  ['validateNumber', [NaN, 'n'], null],
  ['validateNumber', [5, 'n', 0, 5], null],
  ['validateNumber', ['5', 'n'], ['ERR_INVALID_ARG_TYPE',
    'The "n" argument must be of type number. Received type string (\'5\')']],
  ['validateNumber', [NaN, 'n', 0], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 0. Received NaN']],
  ['validateNumber', [5, 'n', undefined, 4], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be <= 4. Received 5']],
  ['validateNumber', [5, 'n', 6, 10], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 6 && <= 10. Received 5']],

  ['validateInteger', [-(2 ** 53) + 1, 'n'], null],
  ['validateInteger', ['1', 'n'], ['ERR_INVALID_ARG_TYPE',
    'The "n" argument must be of type number. Received type string (\'1\')']],
  ['validateInteger', [1.5, 'n'], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be an integer. Received 1.5']],
  ['validateInteger', [2 ** 53, 'n'], ['ERR_OUT_OF_RANGE',
    `The value of "n" is out of range. It must be >= -${maxSafe} && <= ` +
    `${maxSafe}. Received 9_007_199_254_740_992`]],
  ['validateInteger', [5, 'n', 0, 4], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 0 && <= 4. Received 5']],

  ['validateInt32', [-(2 ** 31), 'n'], null],
  ['validateInt32', [2 ** 31, 'n'], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= -2147483648 && <= ' +
    '2147483647. Received 2147483648']],
  ['validateInt32', [-1, 'n', 0], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 0 && <= 2147483647. ' +
    'Received -1']],
  ['validateInt32', [Infinity, 'n'], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be an integer. ' +
    'Received Infinity']],

  ['validateUint32', [4294967295, 'n'], null],
  ['validateUint32', [-1, 'n'], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 0 && <= 4294967295. ' +
    'Received -1']],
  ['validateUint32', [0, 'n', true], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 1 && <= 4294967295. ' +
    'Received 0']],
  ['validateUint32', [2 ** 32, 'n'], ['ERR_OUT_OF_RANGE',
    'The value of "n" is out of range. It must be >= 0 && <= 4294967295. ' +
    'Received 4294967296']],

  ['validateBoolean', [false, 'b'], null],
  ['validateBoolean', ['true', 'b'], ['ERR_INVALID_ARG_TYPE',
    'The "b" argument must be of type boolean. Received type string (\'true\')']],

  ['validateFunction', [() => {}, 'cb'], null],
  ['validateFunction', [{}, 'cb'], ['ERR_INVALID_ARG_TYPE',
    'The "cb" argument must be of type function. ' +
    'Received an instance of Object']],
  ['validatePlainFunction', [asyncFn, 'cb'], ['ERR_INVALID_ARG_TYPE',
    'The "cb" argument must be of type function. Received function asyncFn']],

  ['validateObject', [{}, 'o'], null],
  ['validateObject', [null, 'o'], ['ERR_INVALID_ARG_TYPE',
    'The "o" argument must be of type object. Received null']],
  ['validateObject', [null, 'o', { nullable: true }], null],
  ['validateObject', [[], 'o'], ['ERR_INVALID_ARG_TYPE',
    'The "o" argument must be of type object. Received an instance of Array']],
  ['validateObject', [[], 'o', { allowArray: true }], null],
  ['validateObject', [asyncFn, 'o'], ['ERR_INVALID_ARG_TYPE',
    'The "o" argument must be of type object. Received function asyncFn']],
  ['validateObject', [asyncFn, 'o', { allowFunction: true }], null],
  ['validateObject', ['s', 'options.inner'], ['ERR_INVALID_ARG_TYPE',
    'The "options.inner" property must be of type object. ' +
    'Received type string (\'s\')']],

  ['validateDictionary', [undefined, 'd'], null],
  ['validateDictionary', [1, 'd'], ['ERR_INVALID_ARG_TYPE',
    'The "d" argument must be a dictionary. Received type number (1)']],

  ['validateArray', [[], 'a'], null],
  ['validateArray', [{}, 'a'], ['ERR_INVALID_ARG_TYPE',
    'The "a" argument must be an instance of Array. ' +
    'Received an instance of Object']],
  ['validateArray', [[], 'a', 1], ['ERR_INVALID_ARG_VALUE',
    "The argument 'a' must be longer than 1. Received []"]],
  ['validateStringArray', [['a', 1], 'list'], ['ERR_INVALID_ARG_TYPE',
    'The "list[1]" argument must be of type string. Received type number (1)']],
  ['validateBooleanArray', [[true, false], 'flags'], null],

  ['validateOneOf', ['b', 'mode', ['a', 'b', 1]], null],
  ['validateOneOf', ['c', 'mode', ['a', 'b', 1]], ['ERR_INVALID_ARG_VALUE',
    "The argument 'mode' must be one of: 'a', 'b', 1. Received 'c'"]],

  ['validateBuffer', [new Uint8Array(2)], null],
  ['validateBuffer', [new DataView(new ArrayBuffer(1))], null],
  ['validateBuffer', [new ArrayBuffer(1), 'data'], ['ERR_INVALID_ARG_TYPE',
    'The "data" argument must be an instance of Buffer, TypedArray, or ' +
    'DataView. Received an instance of ArrayBuffer']],
  ['validateBuffer', ['x'], ['ERR_INVALID_ARG_TYPE',
    'The "buffer" argument must be an instance of Buffer, TypedArray, or ' +
    'DataView. Received type string (\'x\')']],

  ['validateEncoding', ['abcd', 'hex'], null],
  ['validateEncoding', ['abc', 'utf8'], null],
  ['validateEncoding', ['abc', 'hex'], ['ERR_INVALID_ARG_VALUE',
    "The argument 'encoding' is invalid for data of length 3. Received 'hex'"]],
  ['validateEncoding', ['abc', 'HEX'], ['ERR_INVALID_ARG_VALUE',
    "The argument 'encoding' is invalid for data of length 3. Received 'HEX'"]],

  ['validatePort', [80], null],
  ['validatePort', ['8080'], null],
  ['validatePort', [''], ['ERR_SOCKET_BAD_PORT',
    "Port should be >= 0 and < 65536. Received type string ('')."]],
  ['validatePort', ['  '], ['ERR_SOCKET_BAD_PORT',
    "Port should be >= 0 and < 65536. Received type string ('  ')."]],
  ['validatePort', [65536], ['ERR_SOCKET_BAD_PORT',
    'Port should be >= 0 and < 65536. Received type number (65536).']],
  ['validatePort', [1.5, 'port'], ['ERR_SOCKET_BAD_PORT',
    'port should be >= 0 and < 65536. Received type number (1.5).']],
  ['validatePort', [-1], ['ERR_SOCKET_BAD_PORT',
    'Port should be >= 0 and < 65536. Received type number (-1).']],
  ['validatePort', [0, 'Port', false], ['ERR_SOCKET_BAD_PORT',
    'Port should be > 0 and < 65536. Received type number (0).']],
  ['validatePort', [null], ['ERR_SOCKET_BAD_PORT',
    'Port should be >= 0 and < 65536. Received null.']],

  ['validateSignalName', ['SIGTERM'], null],
  ['validateSignalName', ['sigterm'], ['ERR_UNKNOWN_SIGNAL',
    'Unknown signal: sigterm (signals must use all capital letters)']],
  ['validateSignalName', ['SIGFOO'], ['ERR_UNKNOWN_SIGNAL',
    'Unknown signal: SIGFOO']],
  ['validateSignalName', [9], ['ERR_INVALID_ARG_TYPE',
    'The "signal" argument must be of type string. Received type number (9)']],

  ['validateAbortSignal', [undefined, 'signal'], null],
  ['validateAbortSignal', [{ aborted: false }, 'signal'], null],
  ['validateAbortSignal', [null, 'signal'], ['ERR_INVALID_ARG_TYPE',
    'The "signal" argument must be an instance of AbortSignal. Received null']],
  ['validateAbortSignal', [{}, 'signal'], ['ERR_INVALID_ARG_TYPE',
    'The "signal" argument must be an instance of AbortSignal. ' +
    'Received an instance of Object']],

  ['validateUndefined', [undefined, 'x'], null],
  ['validateUndefined', [1, 'x'], ['ERR_INVALID_ARG_TYPE',
    'The "x" argument must be undefined. Received type number (1)']],

  ['validateUnion', ['a', 'u', ['a', 'b']], null],
  ['validateUnion', ['c', 'u', ['a', 'b']], ['ERR_INVALID_ARG_TYPE',
    "The \"u\" argument must be ('a'|'b'). Received type string ('c')"]],

  ['parseFileMode', ['8', 'mode'], ['ERR_INVALID_ARG_VALUE',
    "The argument 'mode' must be a 32-bit unsigned integer or an octal " +
    "string. Received '8'"]],
  ['parseFileMode', [-1, 'mode'], ['ERR_OUT_OF_RANGE',
    'The value of "mode" is out of range. It must be >= 0 && <= ' +
    '4294967295. Received -1']],
  ['parseFileMode', [null, 'mode'], ['ERR_INVALID_ARG_TYPE',
    'The "mode" argument must be of type number. Received undefined']],
];

for (let i = 0; i < cases.length; i++) {
  const [name, args, expected] = cases[i];
  const label = `#${i} ${name}`;
  let thrown = null;
  try {
    v[name](...args);
  } catch (err) {
    thrown = err;
  }
  if (expected === null) {
    assert.strictEqual(thrown, null, `${label}: ${thrown?.message}`);
  } else {
    assert.ok(thrown !== null, `${label}: must throw`);
    assert.strictEqual(thrown.code, expected[0], label);
    assert.strictEqual(thrown.message, expected[1], label);
  }
}

// Values some validators return.
// [validator, arguments, result]
for (const [name, args, result] of [
  ['validatePort', [80], 80],
  ['validatePort', ['8080'], 8080],
  ['parseFileMode', ['755', 'mode'], 0o755],
  ['parseFileMode', [0o644, 'mode'], 0o644],
  ['parseFileMode', [undefined, 'mode', 0o666], 0o666],
]) {
  assert.strictEqual(v[name](...args), result, name);
}

// [value, isInt32, isUint32]
for (const [value, int32, uint32] of [
  [0, true, true],
  [-1, true, false],
  [2 ** 31, false, true],
  [2 ** 32, false, false],
  [1.5, false, false],
  ['1', false, false],
]) {
  assert.strictEqual(v.isInt32(value), int32, `isInt32(${value})`);
  assert.strictEqual(v.isUint32(value), uint32, `isUint32(${value})`);
}

// Options are read as own properties: an inherited one switches nothing on.
Object.prototype.allowArray = true;
try {
  let thrown;
  try {
    v.validateObject([], 'o', {});
  } catch (err) {
    thrown = err;
  }
  assert.strictEqual(thrown?.code, 'ERR_INVALID_ARG_TYPE');
} finally {
  delete Object.prototype.allowArray;
}
