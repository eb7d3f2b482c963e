'use strict';
// Flags: --expose-internals
// The primordials' copies of the built-ins, checked name by name against the
// copies a plain script loop makes from the same built-ins.

const assert = require('assert');
const { primordials } = require('internal/test/binding');
const { uncurryThis, applyBind, uncurryGetter } = primordials;

const varargs = new Set([
  'ArrayOf', 'ArrayPrototypePush', 'ArrayPrototypeUnshift', 'MathHypot',
  'MathMax', 'MathMin', 'StringFromCharCode', 'StringFromCodePoint',
  'StringPrototypeConcat', 'TypedArrayOf',
]);

const PLAIN = 0;
const BOUND = 1;
const UNCURRIED = 2;

// The reference: one entry per copy, in the order it is made.
const expected = [];
function copy(src, prefix, kind) {
  const newKey = (key) => (typeof key === 'symbol' ?
    `Symbol${key.description[7].toUpperCase()}${key.description.slice(8)}` :
    `${key[0].toUpperCase()}${key.slice(1)}`);
  for (const key of Reflect.ownKeys(src)) {
    const k = newKey(key);
    const desc = Reflect.getOwnPropertyDescriptor(src, key);
    if ('get' in desc) {
      expected.push({ name: `${prefix}Get${k}`, enumerable: desc.enumerable,
                      make: uncurryGetter, of: desc.get });
      if (desc.set !== undefined) {
        expected.push({ name: `${prefix}Set${k}`, enumerable: desc.enumerable,
                        make: uncurryThis, of: desc.set });
      }
      continue;
    }
    const name = `${prefix}${k}`;
    const value = desc.value;
    const entry = { name, enumerable: desc.enumerable, value };
    if (typeof value === 'function' && kind === BOUND) {
      entry.make = (fn) => fn.bind(src);
      entry.of = value;
    } else if (typeof value === 'function' && kind === UNCURRIED) {
      entry.make = uncurryThis;
      entry.of = value;
    }
    expected.push(entry);
    if (varargs.has(name)) {
      expected.push({
        name: `${name}Apply`, enumerable: false, of: value,
        make: kind === UNCURRIED ? applyBind : (fn) => applyBind(fn, src),
      });
    }
  }
}

for (const name of ['uncurryThis', 'applyBind', 'uncurryGetter']) {
  expected.push({ name, enumerable: true, value: primordials[name] });
}
for (const name of ['Proxy', 'globalThis', 'decodeURI', 'decodeURIComponent',
                    'encodeURI', 'encodeURIComponent', 'escape', 'eval',
                    'unescape']) {
  expected.push({ name, enumerable: true, value: globalThis[name] });
}
for (const name of ['JSON', 'Math', 'Proxy', 'Reflect']) {
  copy(globalThis[name], name, PLAIN);
}
for (const name of [
  'AggregateError', 'Array', 'ArrayBuffer', 'BigInt', 'BigInt64Array',
  'BigUint64Array', 'Boolean', 'DataView', 'Date', 'Error', 'EvalError',
  'FinalizationRegistry', 'Float32Array', 'Float64Array', 'Function',
  'Int16Array', 'Int32Array', 'Int8Array', 'Map', 'Number', 'Object',
  'RangeError', 'ReferenceError', 'RegExp', 'Set', 'String', 'Symbol',
  'SyntaxError', 'TypeError', 'URIError', 'Uint16Array', 'Uint32Array',
  'Uint8Array', 'Uint8ClampedArray', 'WeakMap', 'WeakRef', 'WeakSet',
]) {
  expected.push({ name, enumerable: true, value: globalThis[name] });
  copy(globalThis[name], name, PLAIN);
  copy(globalThis[name].prototype, `${name}Prototype`, UNCURRIED);
}
expected.push({ name: 'Promise', enumerable: true, value: Promise });
copy(Promise, 'Promise', BOUND);
copy(Promise.prototype, 'PromisePrototype', UNCURRIED);
for (const [name, original] of [
  ['TypedArray', Object.getPrototypeOf(Uint8Array)],
  ['ArrayIterator',
   { prototype: Object.getPrototypeOf([][Symbol.iterator]()) }],
  ['StringIterator',
   { prototype: Object.getPrototypeOf(''[Symbol.iterator]()) }],
]) {
  expected.push({ name, enumerable: true });
  copy(original, name, UNCURRIED);
  copy(original.prototype, `${name}Prototype`, UNCURRIED);
}

// The same names in the same order, then only what the script adds itself.
const keys = Reflect.ownKeys(primordials);
assert.deepStrictEqual(keys.slice(0, expected.length),
                       expected.map((e) => e.name));
assert.deepStrictEqual(keys.slice(expected.length), [
  'SafeArrayIterator', 'SafeStringIterator', 'makeSafe', 'SafeMap',
  'SafeWeakMap', 'SafeSet', 'SafeWeakSet', 'SafeFinalizationRegistry',
  'SafeWeakRef', 'SafePromisePrototypeFinally', 'SafePromiseAll',
  'SafePromiseAllSettled', 'SafePromiseAny', 'SafePromiseRace',
  'SafePromiseAllReturnArrayLike', 'SafePromiseAllReturnVoid',
  'SafePromiseAllSettledReturnVoid', 'AsyncIteratorPrototype', 'hardenRegExp',
  'SafeStringPrototypeSearch',
]);

// Member by member: attributes, and either the very value or a wrapper made
// the same way (name and length), which must not be the original.
for (const entry of expected) {
  const desc = Reflect.getOwnPropertyDescriptor(primordials, entry.name);
  const label = entry.name;
  assert.strictEqual(desc.enumerable, entry.enumerable, label);
  assert.strictEqual(desc.writable, false, label);
  assert.strictEqual(desc.configurable, false, label);
  if (entry.make === undefined) {
    if ('value' in entry) assert.strictEqual(desc.value, entry.value, label);
    continue;
  }
  const like = entry.make(entry.of);
  assert.strictEqual(typeof desc.value, 'function', label);
  assert.notStrictEqual(desc.value, entry.of, label);
  assert.strictEqual(desc.value.name, like.name, label);
  assert.strictEqual(desc.value.length, like.length, label);
}

// A sample of calls through each kind of copy.
const u8 = new Uint8Array([3, 1, 2]);
const cases = [
  [() => { const a = [1]; primordials.ArrayPrototypePush(a, 2, 3); return a; },
   [1, 2, 3]],
  [() => { const a = [1]; primordials.ArrayPrototypePushApply(a, [2, 3]); return a; },
   [1, 2, 3]],
  [() => primordials.ArrayPrototypeSlice([1, 2, 3, 4], 1, 3), [2, 3]],
  [() => primordials.ArrayPrototypeIndexOf([1, 2, 1], 1, 1), 2],
  [() => primordials.StringPrototypeReplaceAll('a-b-c', '-', '+', 'x'), 'a+b+c'],
  [() => primordials.FunctionPrototypeCall(function(a, b) { return [this, a, b]; },
                                           'r', 1, 2), ['r', 1, 2]],
  [() => primordials.ReflectApply(Math.max, null, [1, 4, 2]), 4],
  [() => primordials.MathMaxApply([1, 5, 3]), 5],
  [() => primordials.StringFromCharCodeApply([104, 105]), 'hi'],
  [() => primordials.StringPrototypeConcatApply('a', ['b', 'c']), 'abc'],
  [() => primordials.TypedArrayOfApply(Uint8Array, [7, 8]).join(), '7,8'],
  [() => primordials.TypedArrayFrom(Uint8Array, [5]).join(), '5'],
  [() => primordials.TypedArrayPrototypeGetLength(u8), 3],
  [() => primordials.TypedArrayPrototypeGetSymbolToStringTag(u8), 'Uint8Array'],
  [() => primordials.MapPrototypeGetSize(new Map([[1, 2]])), 1],
  [() => primordials.RegExpPrototypeGetFlags(/x/gi), 'gi'],
  [() => primordials.RegExpPrototypeSymbolReplace(/b/, 'abc', 'B'), 'aBc'],
  [() => {
    const o = {};
    primordials.ObjectPrototypeSet__proto__(o, null);
    return primordials.ObjectPrototypeGet__proto__(o) === null &&
      Object.getPrototypeOf(o) === null;
  }, true],
  [() => primordials.ArrayIteratorPrototypeNext(
    primordials.ArrayPrototypeSymbolIterator(['v'])), { value: 'v', done: false }],
  [() => primordials.StringIteratorPrototypeNext(
    primordials.StringPrototypeSymbolIterator('s')).value, 's'],
  [() => primordials.SymbolPrototypeGetDescription(Symbol('d')), 'd'],
  [() => primordials.PromiseResolve(1) instanceof Promise, true],
  [() => primordials.MapPrototypeSymbolToStringTag, 'Map'],
  [() => primordials.MathPI, Math.PI],
  [() => primordials.NumberMAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
];
for (const [run, result] of cases) {
  assert.deepStrictEqual(run(), result, String(run));
}
// Uncurried copies check their receivers as the methods do.
assert.throws(() => primordials.MapPrototypeGet({}, 1), TypeError);
assert.throws(() => primordials.TypedArrayPrototypeGetLength([]), TypeError);
assert.throws(() => primordials.DatePrototypeGetTime(null), TypeError);
