'use strict';
// The util module's helpers besides inspect and format.

const assert = require('assert');
const util = require('util');

// Each callback below must run exactly once.
let pending = 0;
function common(fn) {
  pending++;
  let calls = 0;
  return (...args) => {
    calls++;
    assert.strictEqual(calls, 1);
    pending--;
    fn(...args);
  };
}

// callbackify: results and rejections arrive error-first; a falsy rejection
// must still arrive as an error, never as success.
{
  const cases = [
    [async (x) => x * 2, [21], null, 42],
    [async () => { throw new RangeError('r'); }, [], 'RangeError', undefined],
    [async () => { throw null; }, [], 'ERR_FALSY_VALUE_REJECTION', undefined],
    [async () => { throw 0; }, [], 'ERR_FALSY_VALUE_REJECTION', undefined],
  ];
  for (const [fn, args, expectedError, expectedValue] of cases) {
    util.callbackify(fn)(...args, common((err, value) => {
      if (expectedError === null) {
        assert.strictEqual(err, null);
        assert.strictEqual(value, expectedValue);
      } else {
        assert.ok(err instanceof Error);
        assert.strictEqual(err.code ?? err.name, expectedError);
      }
    }));
  }
  const named = util.callbackify(async function fetchIt(a, b) {});
  assert.strictEqual(named.name, 'fetchItCallbackified');
  assert.strictEqual(named.length, 3);
  assert.throws(() => util.callbackify('x'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => util.callbackify(async () => {})(1),
                { code: 'ERR_INVALID_ARG_TYPE' });
}

// inherits links the prototypes and records the parent.
{
  function Parent() {}
  Parent.prototype.hello = () => 'hi';
  function Child() {}
  util.inherits(Child, Parent);
  assert.strictEqual(new Child().hello(), 'hi');
  assert.strictEqual(Child.super_, Parent);
  const bad = [
    [() => util.inherits(null, Parent), 'ERR_INVALID_ARG_TYPE'],
    [() => util.inherits(Child, null), 'ERR_INVALID_ARG_TYPE'],
    [() => util.inherits(Child, () => {}), 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [fn, code] of bad) assert.throws(fn, { code });
}

// The old type checks and the shared modules.
{
  const checks = [
    ['isArray', [], {}],
    ['isBoolean', false, 0],
    ['isNull', null, undefined],
    ['isNullOrUndefined', undefined, 0],
    ['isNumber', 0, '0'],
    ['isString', '', 0],
    ['isSymbol', Symbol(), 'symbol'],
    ['isUndefined', undefined, null],
    ['isRegExp', /x/, {}],
    ['isObject', {}, null],
    ['isDate', new Date(), Date.now()],
    ['isError', new TypeError(), { message: 'x' }],
    ['isFunction', () => {}, {}],
    ['isPrimitive', 1, {}],
  ];
  for (const [name, yes, no] of checks) {
    assert.strictEqual(util[name](yes), true, name);
    assert.strictEqual(util[name](no), false, name);
  }
  assert.strictEqual(require('util/types'), util.types);
  assert.strictEqual(util.types.isPromise(Promise.resolve()), true);
  assert.strictEqual(util.toUSVString('a\ud800'), 'a\ufffd');
  assert.strictEqual(util.isDeepStrictEqual({ a: [1] }, { a: [1] }), true);
  assert.strictEqual(util.isDeepStrictEqual({ a: [1] }, { a: ['1'] }), false);
}

process.on('exit', () => assert.strictEqual(pending, 0));
