'use strict';

// Mock functions and methods: call records, per-call implementations,
// `times`, restoring, and the argument checks.

const assert = require('assert');
const { mock, test } = require('vorn:test');

function sum(a, b) { return a + b; }

const behaviours = [
  ['records arguments, result, receiver and stack', () => {
    const fn = mock.fn(sum);
    const receiver = { fn };
    assert.strictEqual(receiver.fn(1, 2), 3);
    const [call] = fn.mock.calls;
    assert.deepStrictEqual(call.arguments, [1, 2]);
    assert.strictEqual(call.result, 3);
    assert.strictEqual(call.error, undefined);
    assert.strictEqual(call.this, receiver);
    assert.strictEqual(call.target, undefined);
    assert(call.stack instanceof Error);
    assert.strictEqual(fn.name, 'sum');
    assert.strictEqual(fn.length, 2);
  }],
  ['a throwing call is recorded and rethrown', () => {
    const fn = mock.fn(() => { throw new Error('inner'); });
    assert.throws(() => fn(5), /inner/);
    assert.strictEqual(fn.mock.calls[0].error.message, 'inner');
    assert.strictEqual(fn.mock.calls[0].result, undefined);
    assert.strictEqual(fn.mock.callCount(), 1);
  }],
  ['construct calls record the target and the new object', () => {
    class Point { constructor(x) { this.x = x; } }
    const P = mock.fn(Point);
    const p = new P(4);
    assert(p instanceof Point);
    assert.strictEqual(P.mock.calls[0].target, Point);
    assert.strictEqual(P.mock.calls[0].this, p);
  }],
  ['implementation once, at an index, and for good', () => {
    const fn = mock.fn(sum);
    fn.mock.mockImplementationOnce(() => 'once');
    fn.mock.mockImplementationOnce(() => 'third', 2);
    assert.deepStrictEqual([fn(1, 1), fn(1, 1), fn(1, 1), fn(1, 1)], ['once', 2, 'third', 2]);
    fn.mock.mockImplementation(() => 'new');
    assert.strictEqual(fn(), 'new');
    fn.mock.resetCalls();
    fn.mock.mockImplementationOnce(() => 'sixth', 5);
    for (let i = 0; i < 5; i++) fn();
    assert.strictEqual(fn(), 'sixth');
    assert.throws(() => fn.mock.mockImplementationOnce(sum, 2), { code: 'ERR_OUT_OF_RANGE' });
  }],
  ['times: the mock handles n calls, then the original', () => {
    const object = { double(x) { return x * 2; } };
    const spy = mock.method(object, 'double', () => 0, { times: 2 });
    assert.deepStrictEqual([object.double(1), object.double(2)], [0, 0]);
    assert.notStrictEqual(object.double, spy);
    assert.strictEqual(object.double(3), 6);
    const fn = mock.fn(sum, () => 'mocked', { times: 1 });
    assert.deepStrictEqual([fn(1, 2), fn(1, 2)], ['mocked', 3]);
    assert.strictEqual(fn.mock.callCount(), 2);
  }],
  ['method spies, getters and setters, and restore', () => {
    const object = {
      value: 1,
      method(x) { return x + this.value; },
      get prop() { return 'real'; },
      set prop(v) { this.value = v; },
    };
    const method = mock.method(object, 'method');
    assert.strictEqual(object.method(2), 3);
    assert.strictEqual(method.mock.calls[0].this, object);
    const getter = mock.getter(object, 'prop', () => 'fake');
    assert.strictEqual(object.prop, 'fake');
    object.prop = 7;
    assert.strictEqual(object.value, 7);
    const setter = mock.setter(object, 'prop', function(v) { this.value = -v; });
    object.prop = 2;
    assert.strictEqual(object.value, -2);
    assert.strictEqual(setter.mock.callCount(), 1);
    assert.strictEqual(getter.mock.callCount(), 1);
    const sym = Symbol('s');
    object[sym] = () => 'sym';
    mock.method(object, sym, () => 'mocked sym');
    assert.strictEqual(object[sym](), 'mocked sym');
    method.mock.restore();
    assert.strictEqual(object.method.mock, undefined);
    mock.restoreAll();
    assert.strictEqual(object.prop, 'real');
    assert.strictEqual(object[sym](), 'sym');
  }],
  ['reset restores and forgets', () => {
    const object = { f() { return 'f'; } };
    mock.method(object, 'f', () => 'm');
    mock.reset();
    assert.strictEqual(object.f(), 'f');
    mock.restoreAll();
    assert.strictEqual(object.f(), 'f');
  }],
];
for (const [name, check] of behaviours) {
  try {
    check();
  } catch (err) {
    err.message = `${name}: ${err.message}`;
    throw err;
  }
}

const badArguments = [
  [() => mock.fn(1), { code: 'ERR_INVALID_ARG_TYPE', message: /"original"/ }],
  [() => mock.fn(sum, 'x'), { code: 'ERR_INVALID_ARG_TYPE', message: /"implementation"/ }],
  [() => mock.fn({ times: 0 }), { code: 'ERR_OUT_OF_RANGE', message: /options\.times/ }],
  [() => mock.fn(sum, sum, { times: 1.5 }), { code: 'ERR_OUT_OF_RANGE' }],
  [() => mock.method({ f() {} }, 1), { code: 'ERR_INVALID_ARG_TYPE', message: /"methodName"/ }],
  [() => mock.method({ f: 1 }, 'f'), { code: 'ERR_INVALID_ARG_VALUE', message: /must be a method/ }],
  [() => mock.method(Object.create({ f() {} }), 'f'), { code: 'ERR_INVALID_ARG_VALUE' }],
  [() => mock.method({ f() {} }, 'f', { getter: true, setter: true }),
   { code: 'ERR_INVALID_ARG_VALUE', message: /cannot be used with 'options\.getter'/ }],
  [() => mock.method({ f() {} }, 'f', { getter: 1 }), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => mock.getter({ get g() { return 1; } }, 'g', { getter: false }),
   { code: 'ERR_INVALID_ARG_VALUE', message: /cannot be false/ }],
  [() => mock.setter({ set s(v) {} }, 's', { setter: false }),
   { code: 'ERR_INVALID_ARG_VALUE', message: /cannot be false/ }],
  [() => mock.method({ f() {} }, 'f', () => {}, null), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => mock.fn().mock.mockImplementation(5), { code: 'ERR_INVALID_ARG_TYPE' }],
];
for (const [call, error] of badArguments) assert.throws(call, error);

// A test's own tracker is reset when the test ends.
const shared = { greet() { return 'hello'; } };
test('mocks inside a test', (t) => {
  t.mock.method(shared, 'greet', () => 'mocked');
  assert.strictEqual(shared.greet(), 'mocked');
  assert.strictEqual(t.mock, t.mock);
}).then(() => {
  assert.strictEqual(shared.greet(), 'hello');
});
process.on('exit', (code) => assert.strictEqual(code, 0));
