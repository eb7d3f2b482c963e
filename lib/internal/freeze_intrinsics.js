'use strict';

// --frozen-intrinsics: after the preloads ran, every object that a fresh
// global offers is frozen, together with everything reachable from it
// through own properties, accessors and prototypes, so that no later code
// can change what the language and the runtime's globals do.
//
// Freezing a prototype makes its data properties non-writable, and an
// assignment to an object that only inherits such a property would then
// fail ("the override mistake"): `Foo.prototype.toString = ...` or
// `err.name = ...` are common. The properties listed in `overridable`
// become accessors whose setter defines an own property on the receiver, so
// that these assignments keep working while the prototype stays untouched.

const {
  ArrayPrototypeForEach,
  ArrayPrototypePush,
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ObjectPrototypeHasOwnProperty,
  ReflectOwnKeys,
  SafeSet,
  SymbolIterator,
  TypeError,
} = primordials;

// The global names of the language's constructors, functions and
// namespaces.
const languageGlobals = [
  'AggregateError', 'Array', 'ArrayBuffer', 'Atomics', 'BigInt',
  'BigInt64Array', 'BigUint64Array', 'Boolean', 'DataView', 'Date',
  'decodeURI', 'decodeURIComponent', 'encodeURI', 'encodeURIComponent',
  'Error', 'escape', 'eval', 'EvalError', 'FinalizationRegistry',
  'Float32Array', 'Float64Array', 'Function', 'Int16Array', 'Int32Array',
  'Int8Array', 'Intl', 'isFinite', 'isNaN', 'JSON', 'Map', 'Math', 'Number',
  'Object', 'parseFloat', 'parseInt', 'Promise', 'Proxy', 'RangeError',
  'ReferenceError', 'Reflect', 'RegExp', 'Set', 'SharedArrayBuffer',
  'String', 'Symbol', 'SyntaxError', 'TypeError', 'Uint16Array',
  'Uint32Array', 'Uint8Array', 'Uint8ClampedArray', 'unescape', 'URIError',
  'WeakMap', 'WeakRef', 'WeakSet', 'WebAssembly',
];

// The runtime's globals, frozen like the language's. Names that the
// current build or configuration does not define are skipped.
const runtimeGlobals = [
  'AbortController', 'AbortSignal', 'atob', 'Blob', 'BroadcastChannel',
  'btoa', 'Buffer', 'clearImmediate', 'clearInterval', 'clearTimeout',
  'DOMException', 'Event', 'EventTarget', 'FormData', 'Headers',
  'MessageChannel', 'MessageEvent', 'MessagePort', 'queueMicrotask',
  'Request', 'Response', 'setImmediate', 'setInterval', 'setTimeout',
  'structuredClone', 'TextDecoder', 'TextEncoder', 'URL', 'URLSearchParams',
];

// Objects with state of their own: only their functions are frozen and
// fixed in place; the object itself keeps its writable state.
const statefulGlobals = ['console'];

// Intrinsics that no global names.
function hiddenIntrinsics() {
  const ArrayIteratorPrototype = ObjectGetPrototypeOf([][SymbolIterator]());
  async function* asyncGenerator() {}
  function* generator() {}
  async function asyncFunction() {}
  const AsyncGeneratorFunction = asyncGenerator.constructor;
  const AsyncIteratorPrototype =
    ObjectGetPrototypeOf(ObjectGetPrototypeOf(asyncGenerator.prototype));
  const hidden = [
    ObjectGetPrototypeOf(Uint8Array),  // %TypedArray%
    ArrayIteratorPrototype,
    ObjectGetPrototypeOf(ArrayIteratorPrototype),  // %IteratorPrototype%
    ObjectGetPrototypeOf(''[SymbolIterator]()),
    ObjectGetPrototypeOf(new Map()[SymbolIterator]()),
    ObjectGetPrototypeOf(new Set()[SymbolIterator]()),
    ObjectGetPrototypeOf(/./[primordials.SymbolMatchAll]('')),
    generator.constructor,  // %GeneratorFunction%
    asyncFunction.constructor,  // %AsyncFunction%
    AsyncGeneratorFunction,
    AsyncIteratorPrototype,
  ];
  // %ThrowTypeError%, where the engine exposes it.
  const caller = ObjectGetOwnPropertyDescriptor(Function.prototype, 'caller');
  if (caller !== undefined && typeof caller.get === 'function')
    ArrayPrototypePush(hidden, caller.get);
  return hidden;
}

// Property names that instances commonly assign although a frozen
// prototype holds them. `constructor` stays a data property: inspection
// reads it from the descriptor to name an object's class.
const overridable = [
  [Object.prototype, [
    'hasOwnProperty', 'isPrototypeOf', 'propertyIsEnumerable',
    'toLocaleString', 'toString', 'valueOf',
  ]],
  [Function.prototype, ['toString', 'apply', 'bind', 'call']],
  [Array.prototype, ['toString', 'toLocaleString', 'join',
                     'push', 'concat']],
  [Error.prototype, ['message', 'name', 'toString']],
  [Promise.prototype, ['then', 'catch', 'finally']],
  [Date.prototype, ['toString', 'toJSON', 'valueOf']],
  [RegExp.prototype, ['toString']],
  [String.prototype, ['toString', 'valueOf']],
  [Number.prototype, ['toString', 'valueOf']],
  [Boolean.prototype, ['toString', 'valueOf']],
  [Symbol.prototype, ['toString']],
  [ObjectGetPrototypeOf(Uint8Array).prototype, ['toString']],
];
for (const NativeError of [AggregateError, EvalError, RangeError,
                           ReferenceError, SyntaxError, TypeError, URIError]) {
  ArrayPrototypePush(overridable,
                     [NativeError.prototype, ['message', 'name']]);
}

function enableOverride(object, key) {
  const desc = ObjectGetOwnPropertyDescriptor(object, key);
  if (desc === undefined || !ObjectPrototypeHasOwnProperty(desc, 'value') ||
      !desc.configurable)
    return;
  const value = desc.value;
  function getter() {
    return value;
  }
  function setter(newValue) {
    if (this === object) {
      throw new TypeError(
        `Cannot assign to read only property '${key}' of object`);
    }
    if (ObjectPrototypeHasOwnProperty(this, key)) {
      this[key] = newValue;
    } else {
      ObjectDefineProperty(this, key, {
        __proto__: null,
        value: newValue,
        writable: true,
        enumerable: true,
        configurable: true,
      });
    }
  }
  ObjectDefineProperty(object, key, {
    __proto__: null,
    get: getter,
    set: setter,
    enumerable: desc.enumerable,
    configurable: false,
  });
}

function freezeIntrinsics() {
  for (const { 0: object, 1: keys } of overridable) {
    ArrayPrototypeForEach(keys, (key) => enableOverride(object, key));
  }

  const seen = new SafeSet();
  const pending = [];
  function enqueue(value) {
    if ((typeof value === 'object' && value !== null) ||
        typeof value === 'function') {
      if (!seen.has(value)) {
        seen.add(value);
        ArrayPrototypePush(pending, value);
      }
    }
  }
  // Iterative, so that deep graphs cannot exhaust the stack.
  function drain() {
    while (pending.length > 0) {
      const object = pending.pop();
      ObjectFreeze(object);
      enqueue(ObjectGetPrototypeOf(object));
      const keys = ReflectOwnKeys(object);
      for (let i = 0; i < keys.length; i++) {
        const desc = ObjectGetOwnPropertyDescriptor(object, keys[i]);
        if (desc === undefined) continue;
        if (ObjectPrototypeHasOwnProperty(desc, 'value')) {
          enqueue(desc.value);
        } else {
          enqueue(desc.get);
          enqueue(desc.set);
        }
      }
    }
  }

  function globalValue(name) {
    const desc = ObjectGetOwnPropertyDescriptor(globalThis, name);
    if (desc === undefined) return undefined;
    // Lazily defined globals are read once, so that what they load is
    // frozen as well.
    return ObjectPrototypeHasOwnProperty(desc, 'value') ?
      desc.value : FunctionPrototypeCall(desc.get, globalThis);
  }

  ArrayPrototypeForEach(languageGlobals, (name) => enqueue(globalValue(name)));
  ArrayPrototypeForEach(hiddenIntrinsics(), enqueue);
  ArrayPrototypeForEach(runtimeGlobals, (name) => enqueue(globalValue(name)));
  for (const name of statefulGlobals) {
    const object = globalValue(name);
    if (object === undefined) continue;
    const keys = ReflectOwnKeys(object);
    for (let i = 0; i < keys.length; i++) {
      const desc = ObjectGetOwnPropertyDescriptor(object, keys[i]);
      if (desc === undefined || typeof desc.value !== 'function') continue;
      ObjectDefineProperty(object, keys[i], {
        __proto__: null, writable: false, configurable: false,
      });
      enqueue(desc.value);
    }
  }
  drain();
}

module.exports = freezeIntrinsics;
