// Flags: --expose-internals
'use strict';

// Each row builds one coded error and checks its class, code and text.

const assert = require('assert');
const { codes } = require('internal/errors');

const longString = 'x'.repeat(40);
const longerString = 'y'.repeat(200);

// [code, arguments, class, message]
const cases = [
  // Expected types, instances and phrases, and how the received value reads.
  ['ERR_INVALID_ARG_TYPE', ['name', 'string', 1], TypeError,
   'The "name" argument must be of type string. Received type number (1)'],
  ['ERR_INVALID_ARG_TYPE', ['opts.port', 'number', 'abc'], TypeError,
   'The "opts.port" property must be of type number. ' +
   "Received type string ('abc')"],
  ['ERR_INVALID_ARG_TYPE', ['first argument', 'string', undefined], TypeError,
   'The first argument must be of type string. Received undefined'],
  ['ERR_INVALID_ARG_TYPE', ['a', ['string', 'number'], null], TypeError,
   'The "a" argument must be one of type string or number. Received null'],
  ['ERR_INVALID_ARG_TYPE', ['a', ['string', 'number', 'boolean'], null],
   TypeError,
   'The "a" argument must be one of type string, number, or boolean. ' +
   'Received null'],
  ['ERR_INVALID_ARG_TYPE', ['a', 'Buffer', {}], TypeError,
   'The "a" argument must be an instance of Buffer. ' +
   'Received an instance of Object'],
  ['ERR_INVALID_ARG_TYPE', ['a', ['object', 'Buffer'], 5], TypeError,
   'The "a" argument must be an instance of Buffer or Object. ' +
   'Received type number (5)'],
  ['ERR_INVALID_ARG_TYPE', ['a', ['Buffer', 'TypedArray', 'DataView'], 1],
   TypeError,
   'The "a" argument must be an instance of Buffer, TypedArray, or DataView.' +
   ' Received type number (1)'],
  ['ERR_INVALID_ARG_TYPE', ['a', ['string', 'Buffer'], function foo() {}],
   TypeError,
   'The "a" argument must be of type string or an instance of Buffer. ' +
   'Received function foo'],
  ['ERR_INVALID_ARG_TYPE', ['a', ['string', 'Buffer', 'a dictionary'], 1n],
   TypeError,
   'The "a" argument must be of type string or an instance of Buffer or ' +
   'a dictionary. Received type bigint (1n)'],
  ['ERR_INVALID_ARG_TYPE', ['a', 'Object', Object.create(null)], TypeError,
   'The "a" argument must be of type object. ' +
   'Received [Object: null prototype] {}'],
  ['ERR_INVALID_ARG_TYPE', ['a', 'string', longString], TypeError,
   'The "a" argument must be of type string. ' +
   `Received type string ('${'x'.repeat(24)}...)`],
  ['ERR_INVALID_ARG_TYPE', ['a', 'Function', Symbol('s')], TypeError,
   'The "a" argument must be of type function. ' +
   'Received type symbol (Symbol(s))'],

  ['ERR_INVALID_ARG_VALUE', ['x', 5], TypeError,
   "The argument 'x' is invalid. Received 5"],
  ['ERR_INVALID_ARG_VALUE', ['opts.mode', 'a', 'must be b'], TypeError,
   "The property 'opts.mode' must be b. Received 'a'"],
  ['ERR_INVALID_ARG_VALUE', ['x', longerString], TypeError,
   `The argument 'x' is invalid. Received '${'y'.repeat(127)}...`],

  // Integers above 2 ** 32 in magnitude get digit separators; bigints get n.
  ['ERR_OUT_OF_RANGE', ['x', '>= 0', -1], RangeError,
   'The value of "x" is out of range. It must be >= 0. Received -1'],
  ['ERR_OUT_OF_RANGE', ['x', '< 2', 2 ** 40], RangeError,
   'The value of "x" is out of range. It must be < 2. ' +
   'Received 1_099_511_627_776'],
  ['ERR_OUT_OF_RANGE', ['x', '< 2', -(2 ** 33)], RangeError,
   'The value of "x" is out of range. It must be < 2. ' +
   'Received -8_589_934_592'],
  ['ERR_OUT_OF_RANGE', ['x', '< 2', 2 ** 32], RangeError,
   'The value of "x" is out of range. It must be < 2. Received 4294967296'],
  ['ERR_OUT_OF_RANGE', ['x', '< 2', 10n], RangeError,
   'The value of "x" is out of range. It must be < 2. Received 10n'],
  ['ERR_OUT_OF_RANGE', ['x', '< 2', 2n ** 40n], RangeError,
   'The value of "x" is out of range. It must be < 2. ' +
   'Received 1_099_511_627_776n'],
  ['ERR_OUT_OF_RANGE', ['x', 'an integer', 1.5], RangeError,
   'The value of "x" is out of range. It must be an integer. Received 1.5'],
  ['ERR_OUT_OF_RANGE', ['Offset was wrong.', '>= 0', -1, true], RangeError,
   'Offset was wrong. It must be >= 0. Received -1'],

  ['ERR_MISSING_ARGS', ['a'], TypeError,
   'The "a" argument must be specified'],
  ['ERR_MISSING_ARGS', ['a', 'b'], TypeError,
   'The "a" and "b" arguments must be specified'],
  ['ERR_MISSING_ARGS', ['a', ['b', 'c'], 'd'], TypeError,
   'The "a", "b" or "c", and "d" arguments must be specified'],

  // Format strings.
  ['ERR_INVALID_THIS', ['URL'], TypeError,
   'Value of "this" must be of type URL'],
  ['ERR_UNKNOWN_SIGNAL', ['SIGFOO'], TypeError, 'Unknown signal: SIGFOO'],
  ['ERR_INVALID_ASYNC_ID', ['asyncId', -2], RangeError,
   'Invalid asyncId value: -2'],
  ['ERR_SRI_PARSE', ['sha1', '!', 3], SyntaxError,
   'Subresource Integrity string "sha1" had an unexpected "!" at position 3'],
  ['ERR_INCOMPATIBLE_OPTION_PAIR', ['a', 'b'], TypeError,
   'Option "a" cannot be used in combination with option "b"'],
  ['ERR_ILLEGAL_CONSTRUCTOR', [], TypeError, 'Illegal constructor'],
  ['ERR_UNKNOWN_BUILTIN_MODULE', ['nope'], Error,
   'No such built-in module: nope'],
  ['ERR_FS_FILE_TOO_LARGE', [3e9], RangeError,
   'File size (3000000000) is greater than 2 GiB'],
  ['ERR_SCRIPT_EXECUTION_INTERRUPTED', [], Error,
   'Script execution was interrupted by `SIGINT`'],
  ['ERR_NOT_BUILDING_SNAPSHOT', [], Error,
   'Operation cannot be invoked when not building startup snapshot'],
  ['ERR_WORKER_UNSUPPORTED_OPERATION', ['process.chdir()'], TypeError,
   'process.chdir() is not supported in workers'],
  ['ERR_UNKNOWN_CREDENTIAL', ['Group', 'nosuchgroup'], Error,
   'Group identifier does not exist: nosuchgroup'],

  // Messages that depend on their arguments.
  ['ERR_BUFFER_OUT_OF_BOUNDS', [], RangeError,
   'Attempt to access memory outside buffer bounds'],
  ['ERR_BUFFER_OUT_OF_BOUNDS', ['offset'], RangeError,
   '"offset" is outside of buffer bounds'],
  ['ERR_SOCKET_BAD_PORT', ['Port', 70000], RangeError,
   'Port should be >= 0 and < 65536. Received type number (70000).'],
  ['ERR_SOCKET_BAD_PORT', ['Port', 0, false], RangeError,
   'Port should be > 0 and < 65536. Received type number (0).'],
  ['ERR_INVALID_RETURN_VALUE', ['a string', 'load', 1], TypeError,
   'Expected a string to be returned from the "load" function but got ' +
   'type number (1).'],
  ['ERR_INTERNAL_ASSERTION', ['boom'], Error,
   'boom\nThis is caused by either a bug in vorn or incorrect usage of ' +
   'vorn internals.\nPlease report it to the vorn developers.'],
];

for (const row of cases) {
  const [code, args, Class, message] = row;
  const label = `${code} #${cases.indexOf(row)}`;
  for (const err of [new codes[code](...args), codes[code](...args)]) {
    assert.ok(err instanceof Class, `${label}: class`);
    assert.strictEqual(err.code, code, `${label}: code`);
    assert.strictEqual(err.name, Class.name, `${label}: name`);
    assert.strictEqual(err.message, message, `${label}: message`);
    assert.strictEqual(err.toString(), `${Class.name} [${code}]: ${message}`,
                       `${label}: toString`);
    // Only `code` is enumerable, as on the errors of the engine.
    assert.deepStrictEqual(Object.keys(err), ['code'], `${label}: keys`);
  }
}

// The RangeError form of the codes that have one.
{
  const err = new codes.ERR_INVALID_ARG_VALUE.RangeError('x', 1);
  assert.ok(err instanceof RangeError);
  assert.strictEqual(err.code, 'ERR_INVALID_ARG_VALUE');
  assert.strictEqual(err.message, "The argument 'x' is invalid. Received 1");
}

// Members that some codes set besides the message.
{
  const cause = new Error('inner');
  const failure = new codes.ERR_TEST_FAILURE(cause, 'testCodeFailure');
  assert.strictEqual(failure.message, 'inner');
  assert.strictEqual(failure.failureType, 'testCodeFailure');
  assert.strictEqual(failure.cause, cause);
  assert.strictEqual(new codes.ERR_TEST_FAILURE('plain', 'hookFailed').message,
                     'plain');
  assert.strictEqual(new codes.ERR_TEST_FAILURE(5, 'hookFailed').message, '5');

  const link = new codes.ERR_VM_MODULE_LINK_FAILURE('cannot link', cause);
  assert.strictEqual(link.message, 'cannot link');
  assert.strictEqual(link.cause, cause);

  const family = new codes.ERR_INVALID_ADDRESS_FAMILY('IPv5', 'h', 1);
  assert.strictEqual(family.host, 'h');
  assert.strictEqual(family.port, 1);
}

// A wrong number of arguments is a fault of the caller inside the runtime.
for (const [code, args] of [
  ['ERR_INVALID_THIS', []],
  ['ERR_UNKNOWN_SIGNAL', ['a', 'b']],
  ['ERR_INVALID_ARG_TYPE', ['a', 'string']],
]) {
  let thrown;
  try {
    new codes[code](...args);
  } catch (err) {
    thrown = err;
  }
  assert.ok(thrown, `${code}: must throw`);
  assert.strictEqual(thrown.code, 'ERR_INTERNAL_ASSERTION', code);
}

// SystemError codes read their text from the context object and keep it
// as `info`; errno, syscall, path and dest read and write through to it.
{
  const ctx = {
    errno: -2,
    code: 'ENOENT',
    message: 'no such file or directory',
    syscall: 'open',
    path: '/a',
    dest: '/b',
  };
  const err = new codes.ERR_SYSTEM_ERROR(ctx);
  assert.ok(err instanceof Error);
  assert.strictEqual(err.name, 'SystemError');
  assert.strictEqual(err.code, 'ERR_SYSTEM_ERROR');
  assert.strictEqual(err.message, 'A system error occurred: open returned ' +
                     'ENOENT (no such file or directory) /a => /b');
  assert.strictEqual(err.toString(),
                     `SystemError [ERR_SYSTEM_ERROR]: ${err.message}`);
  assert.strictEqual(err.info, ctx);
  assert.strictEqual(err.errno, -2);
  assert.strictEqual(err.syscall, 'open');
  assert.strictEqual(err.path, '/a');
  assert.strictEqual(err.dest, '/b');
  err.errno = -13;
  assert.strictEqual(ctx.errno, -13);

  const cp = new codes.ERR_FS_CP_EEXIST({
    message: '/t already exists',
    path: '/t',
    syscall: 'cp',
    errno: 17,
    code: 'EEXIST',
  });
  assert.strictEqual(cp.message, 'Target already exists: cp returned ' +
                     'EEXIST (/t already exists) /t');
  assert.strictEqual(cp.code, 'ERR_FS_CP_EEXIST');
  assert.strictEqual('dest' in cp, false);
}
