// Flags: --expose-internals
'use strict';

// The helpers of internal/errors that build errors from libuv numbers,
// combine errors and describe values.

const assert = require('assert');
const {
  AbortError,
  addNumericalSeparator,
  aggregateTwoErrors,
  connResetException,
  determineSpecificType,
  dnsException,
  errnoException,
  exceptionWithHostPort,
  genericVornError,
  isStackOverflowError,
  uvException,
  uvExceptionWithHostPort,
} = require('internal/errors');
const uv = internalBindingOf('uv');

// The tests reach bindings the way builtins do, through the loader.
function internalBindingOf(name) {
  return require('internal/test/binding').internalBinding(name);
}

const UV_ENOENT = -2;
const UV_ECONNREFUSED = -111;
const UV_EADDRINUSE = -98;

// [what, error, expected own properties]
const systemCases = [
  ['errnoException', errnoException(UV_ENOENT, 'open'),
   { message: 'open ENOENT', errno: UV_ENOENT, code: 'ENOENT',
     syscall: 'open' }],
  ['errnoException with original',
   errnoException(UV_ENOENT, 'open', 'extra words'),
   { message: 'open ENOENT extra words', code: 'ENOENT' }],
  ['exceptionWithHostPort',
   exceptionWithHostPort(UV_ECONNREFUSED, 'connect', '127.0.0.1', 80),
   { message: 'connect ECONNREFUSED 127.0.0.1:80', errno: UV_ECONNREFUSED,
     code: 'ECONNREFUSED', syscall: 'connect', address: '127.0.0.1',
     port: 80 }],
  ['exceptionWithHostPort, port 0',
   exceptionWithHostPort(UV_ECONNREFUSED, 'connect', '127.0.0.1', 0),
   { message: 'connect ECONNREFUSED 127.0.0.1', port: undefined }],
  ['exceptionWithHostPort, local end',
   exceptionWithHostPort(UV_ECONNREFUSED, 'connect', '::1', 80,
                         '::1:5000'),
   { message: 'connect ECONNREFUSED ::1:80 - Local (::1:5000)' }],
  ['uvException', uvException({ errno: UV_ENOENT, syscall: 'open',
                                path: '/a', dest: '/b', extra: 1 }),
   { message: "ENOENT: no such file or directory, open '/a' -> '/b'",
     errno: UV_ENOENT, code: 'ENOENT', syscall: 'open', path: '/a',
     dest: '/b', extra: 1 }],
  ['uvException with a context message',
   uvException({ errno: UV_ENOENT, syscall: 'watch',
                 message: 'System limit reached' }),
   { message: 'ENOENT: System limit reached, watch', path: undefined }],
  ['uvExceptionWithHostPort',
   uvExceptionWithHostPort(UV_EADDRINUSE, 'listen', '::', 8080),
   { message: 'listen EADDRINUSE: address already in use :::8080',
     errno: UV_EADDRINUSE, code: 'EADDRINUSE', syscall: 'listen',
     address: '::', port: 8080 }],
  ['dnsException with a code name',
   dnsException('ESERVFAIL', 'queryA', 'example.org'),
   { message: 'queryA ESERVFAIL example.org', errno: undefined,
     code: 'ESERVFAIL', syscall: 'queryA', hostname: 'example.org' }],
  ['dnsException, no data', dnsException(uv.UV_EAI_NODATA, 'getaddrinfo',
                                         'nowhere.invalid'),
   { message: 'getaddrinfo ENOTFOUND nowhere.invalid',
     errno: uv.UV_EAI_NODATA, code: 'ENOTFOUND' }],
  ['dnsException, no name', dnsException(uv.UV_EAI_NONAME, 'getaddrinfo'),
   { message: 'getaddrinfo ENOTFOUND', code: 'ENOTFOUND',
     hostname: undefined }],
  ['connResetException', connResetException('socket hang up'),
   { message: 'socket hang up', code: 'ECONNRESET' }],
  ['genericVornError', genericVornError('bad', { code: 'X', errno: 3 }),
   { message: 'bad', code: 'X', errno: 3 }],
];

for (const [what, err, expected] of systemCases) {
  assert.ok(err instanceof Error, what);
  for (const key of Object.keys(expected)) {
    assert.strictEqual(err[key], expected[key], `${what}: ${key}`);
  }
}

// aggregateTwoErrors: [inner, outer] -> expected
{
  const a = new Error('a');
  const b = new Error('b');
  b.code = 'B';
  assert.strictEqual(aggregateTwoErrors(a, a), a);
  assert.strictEqual(aggregateTwoErrors(null, b), b);
  assert.strictEqual(aggregateTwoErrors(a, undefined), a);
  assert.strictEqual(aggregateTwoErrors(null, null), null);

  const both = aggregateTwoErrors(a, b);
  assert.ok(both instanceof AggregateError);
  assert.strictEqual(both.message, 'b');
  assert.strictEqual(both.code, 'B');
  assert.strictEqual(both.errors.length, 2);
  assert.strictEqual(both.errors[0], b);
  assert.strictEqual(both.errors[1], a);

  // An outer error that already aggregates takes the inner one in.
  const c = new Error('c');
  assert.strictEqual(aggregateTwoErrors(c, both), both);
  assert.strictEqual(both.errors.length, 3);
  assert.strictEqual(both.errors[2], c);
}

// AbortError
{
  const plain = new AbortError();
  assert.ok(plain instanceof Error);
  assert.strictEqual(plain.message, 'The operation was aborted');
  assert.strictEqual(plain.code, 'ABORT_ERR');
  assert.strictEqual(plain.name, 'AbortError');

  const cause = new Error('why');
  const withCause = new AbortError('stopped', { cause });
  assert.strictEqual(withCause.message, 'stopped');
  assert.strictEqual(withCause.cause, cause);

  let thrown;
  try {
    new AbortError('m', 'not an object');
  } catch (err) {
    thrown = err;
  }
  assert.strictEqual(thrown?.code, 'ERR_INVALID_ARG_TYPE');
}

// [value, separated]
for (const [value, expected] of [
  ['1', '1'],
  ['1234', '1_234'],
  ['-1234', '-1_234'],
  ['123456', '123_456'],
  ['-123', '-123'],
  ['1099511627776', '1_099_511_627_776'],
]) {
  assert.strictEqual(addNumericalSeparator(value), expected, value);
}

// [value, description]
class Thing {}
for (const [value, expected] of [
  [null, 'null'],
  [undefined, 'undefined'],
  [function named() {}, 'function named'],
  [new Thing(), 'an instance of Thing'],
  [[], 'an instance of Array'],
  [Object.create(null), '[Object: null prototype] {}'],
  [1, 'type number (1)'],
  [true, 'type boolean (true)'],
  ['s', "type string ('s')"],
  ['z'.repeat(30), `type string ('${'z'.repeat(24)}...)`],
]) {
  assert.strictEqual(determineSpecificType(value), expected, expected);
}

// Running out of stack is recognised, other errors are not.
{
  let overflow;
  try {
    (function recurse() { recurse(); })();
  } catch (err) {
    overflow = err;
  }
  assert.strictEqual(isStackOverflowError(overflow), true);
  assert.strictEqual(isStackOverflowError(new Error('x')), false);
  assert.strictEqual(isStackOverflowError(undefined), undefined);
}

// Inspection that survives a throwing custom inspector.
{
  const { inspectWithNoCustomRetry } = require('internal/errors');
  const { customInspectSymbol } = require('internal/util');
  const tricky = {
    a: 1,
    [customInspectSymbol]() { throw new Error('inspector broke'); },
  };
  assert.ok(inspectWithNoCustomRetry(tricky).includes('a: 1'));
}

// Stack enhancers for fatal exceptions: the error's own enhancer runs first,
// the final text is the inspected error.
{
  const {
    fatalExceptionStackEnhancers: { beforeInspector, afterInspector },
    kEnhanceStackBeforeInspector,
  } = require('internal/errors');
  const plain = new Error('plain');
  assert.strictEqual(beforeInspector(plain), plain.stack);

  const enhanced = new Error('enhanced');
  enhanced[kEnhanceStackBeforeInspector] = () => 'better stack';
  assert.strictEqual(beforeInspector(enhanced), 'better stack');
  assert.strictEqual(enhanced.stack, 'better stack');

  const broken = new Error('broken');
  const original = broken.stack;
  broken[kEnhanceStackBeforeInspector] = () => { throw new Error('no'); };
  assert.strictEqual(beforeInspector(broken), original);

  assert.ok(afterInspector(new Error('shown')).includes('shown'));
}
