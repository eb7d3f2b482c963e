'use strict';
// Flags: --expose-internals --no-warnings
// Uncurried built-ins hand their target exactly the arguments they were
// given, whatever their count, and keep their own frames out of stacks.

const assert = require('assert');
const { primordials } = require('internal/test/binding');
const {
  ArrayPrototypeForEach,
  ArrayPrototypeLastIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  MapPrototypeGetSize,
  ObjectPrototypeSet__proto__,
  StringPrototypeConcat,
  StringPrototypeSlice,
  TypedArrayPrototypeGetLength,
} = primordials;

// push sees how many values it was given, an explicit undefined included,
// up to counts past the ones the helper passes on one by one.
const counts = [
  [],
  [undefined],
  [1],
  [1, undefined],
  [1, 2, 3],
  [1, 2, 3, 4],
  [1, 2, 3, 4, 5],
  [1, 2, 3, 4, 5, 6, 7, 8],
];
for (const values of counts) {
  const list = ['x'];
  assert.strictEqual(ArrayPrototypePush(list, ...values), values.length + 1);
  assert.deepStrictEqual(list, ['x', ...values]);
}
{
  const list = [];
  assert.strictEqual(ArrayPrototypePush(list), 0);
  assert.strictEqual(ArrayPrototypePush(list, undefined), 1);
  assert.strictEqual(list.length, 1);
}

// Natives that tell a missing argument from an undefined one.
assert.strictEqual(ArrayPrototypeLastIndexOf([1, 1, 1], 1), 2);
assert.strictEqual(ArrayPrototypeLastIndexOf([1, 1, 1], 1, undefined), 0);
assert.deepStrictEqual(ArrayPrototypeSplice([1, 2, 3], 1), [2, 3]);
assert.deepStrictEqual(ArrayPrototypeSplice([1, 2, 3], 1, undefined), []);
assert.deepStrictEqual(ArrayPrototypeSplice([1, 2, 3]), []);
assert.strictEqual(StringPrototypeSlice('abcdef', 1, 3), 'bc');
assert.throws(() => StringPrototypeSlice(), TypeError);

// Getters read their receiver, with or without stray arguments; setters
// get their value.
assert.strictEqual(TypedArrayPrototypeGetLength(new Uint8Array(3)), 3);
assert.strictEqual(MapPrototypeGetSize(new Map([[1, 2]]), 'stray'), 1);
assert.throws(() => TypedArrayPrototypeGetLength({}), TypeError);
assert.throws(() => MapPrototypeGetSize(), TypeError);
{
  const child = {};
  ObjectPrototypeSet__proto__(child, Array.prototype);
  assert.strictEqual(Object.getPrototypeOf(child), Array.prototype);
}

// The receiver and every argument reach a script target unchanged.
function record(...args) {
  return [this, args.length, ...args];
}
const self = {};
for (const values of counts) {
  assert.deepStrictEqual(FunctionPrototypeCall(record, self, ...values),
                         [self, values.length, ...values]);
}
assert.throws(() => FunctionPrototypeCall({}, self), TypeError);

// Replaced built-ins do not reach the helpers, also on the path taking
// many arguments.
const saved = {
  apply: Function.prototype.apply,
  call: Function.prototype.call,
  iterator: Array.prototype[Symbol.iterator],
};
function poisoned() { throw new Error('user code reached'); }
function count() { return arguments.length; }
Function.prototype.apply = poisoned;
Function.prototype.call = poisoned;
Array.prototype[Symbol.iterator] = poisoned;
Object.defineProperty(Array.prototype, '0', {
  __proto__: null, configurable: true, get: poisoned, set: poisoned,
});
try {
  assert.strictEqual(StringPrototypeConcat('a', 'b', 'c', 'd', 'e', 'f'), 'abcdef');
  assert.strictEqual(StringPrototypeConcat('a', 'b'), 'ab');
  assert.strictEqual(FunctionPrototypeCall(count, self, 1, 2, 3, 4, 5), 5);
  assert.strictEqual(FunctionPrototypeCall(count, self, 1), 1);
} finally {
  delete Array.prototype[0];
  Function.prototype.apply = saved.apply;
  Function.prototype.call = saved.call;
  Array.prototype[Symbol.iterator] = saved.iterator;
}

// Errors from the target: the first frame is the target's or the caller's,
// never the helper's.
const here = __filename;
function frames(fn) {
  try {
    fn();
  } catch (err) {
    return err.stack.split('\n').filter((line) => line.startsWith('    at '));
  }
  assert.fail('did not throw');
}
function thrower() { throw new Error('boom'); }
for (const stack of [
  frames(() => ArrayPrototypeForEach([1], thrower)),
  frames(() => FunctionPrototypeCall(thrower, null)),
  frames(() => FunctionPrototypeCall(thrower, null, 1, 2, 3, 4, 5)),
]) {
  assert.match(stack[0], /^ {4}at thrower \(/);
  assert(!stack.some((line) => /self-hosted|uncurried/.test(line)), stack.join('\n'));
  assert(stack.slice(1, 3).some((line) => line.includes(here)), stack.join('\n'));
}
for (const thrown of [
  () => ArrayPrototypePush(Object.freeze([]), 1),
  () => ArrayPrototypePush(Object.freeze([]), 1, 2, 3, 4, 5, 6),
  () => TypedArrayPrototypeGetLength({}),
]) {
  const stack = frames(thrown);
  assert(stack[0].includes(here), stack.join('\n'));
}
