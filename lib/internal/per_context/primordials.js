'use strict';

// Copies of the built-ins as they were when this context was made, so that
// builtin modules keep working after user code changes the globals. Runs
// before any other script of the context; `primordials` arrives empty and
// without prototype and is frozen at the end.

// `f(receiver, ...args)` calls the method with `this` = receiver, and
// `applyBind(fn)(receiver, args)` (or `applyBind(fn, receiver)(args)`)
// applies it. Both arrive in `primordials` from the engine, made from `call`,
// `apply` and `bind` as they were when the context was made: the results of
// binding those, but much faster to call. `uncurryGetter` is the form for a
// built-in getter, which takes no arguments.
const { uncurryThis, applyBind, uncurryGetter } = primordials;

// `copyProps(src, dest, prefix, kind, varargs)` copies every own member of
// `src` to `dest` as `prefix` followed by the member's key, first letter
// upper-cased (`Symbol.iterator` as "SymbolIterator"); an accessor as
// `${prefix}Get${Key}` and `${prefix}Set${Key}`, both uncurried. Function
// values are kept (kind 0), bound to `src` (1) or uncurried (2). A name
// listed in `varargs` also gets an "Apply" companion taking the arguments as
// an array, with `src` as receiver unless uncurried. The engine does it
// natively: in script it was the bulk of this file's work.
const { copyProps } = primordials;
delete primordials.copyProps;

// Members that also get an "Apply" companion taking the arguments as an array.
const varargsMethods = {
  __proto__: null,
  ArrayOf: true,
  ArrayPrototypePush: true,
  ArrayPrototypeUnshift: true,
  MathHypot: true,
  MathMax: true,
  MathMin: true,
  StringFromCharCode: true,
  StringFromCodePoint: true,
  StringPrototypeConcat: true,
  TypedArrayOf: true,
};

function copyPropsRenamed(src, dest, prefix) {
  copyProps(src, dest, prefix, 0, varargsMethods);
}

function copyPropsRenamedBound(src, dest, prefix) {
  copyProps(src, dest, prefix, 1, varargsMethods);
}

function copyPrototype(src, dest, prefix) {
  copyProps(src, dest, prefix, 2, varargsMethods);
}

// Global values and functions under their own names.
[
  'Proxy',
  'globalThis',
].forEach((name) => {
  primordials[name] = globalThis[name];
});
[
  decodeURI,
  decodeURIComponent,
  encodeURI,
  encodeURIComponent,
].forEach((fn) => {
  primordials[fn.name] = fn;
});
[
  'escape',
  'eval',
  'unescape',
].forEach((name) => {
  primordials[name] = globalThis[name];
});

// Namespaces: JSONStringify, MathFloor, ReflectApply, ...
[
  'JSON',
  'Math',
  'Proxy',
  'Reflect',
].forEach((name) => {
  copyPropsRenamed(globalThis[name], primordials, name);
});

// Constructors, their statics and their uncurried prototypes.
[
  'AggregateError',
  'Array',
  'ArrayBuffer',
  'BigInt',
  'BigInt64Array',
  'BigUint64Array',
  'Boolean',
  'DataView',
  'Date',
  'Error',
  'EvalError',
  'FinalizationRegistry',
  'Float32Array',
  'Float64Array',
  'Function',
  'Int16Array',
  'Int32Array',
  'Int8Array',
  'Map',
  'Number',
  'Object',
  'RangeError',
  'ReferenceError',
  'RegExp',
  'Set',
  'String',
  'Symbol',
  'SyntaxError',
  'TypeError',
  'URIError',
  'Uint16Array',
  'Uint32Array',
  'Uint8Array',
  'Uint8ClampedArray',
  'WeakMap',
  'WeakRef',
  'WeakSet',
].forEach((name) => {
  const original = globalThis[name];
  primordials[name] = original;
  copyPropsRenamed(original, primordials, name);
  copyPrototype(original.prototype, primordials, `${name}Prototype`);
});

// Promise statics are bound, so `PromiseResolve(x)` needs no receiver.
primordials.Promise = Promise;
copyPropsRenamedBound(Promise, primordials, 'Promise');
copyPrototype(Promise.prototype, primordials, 'PromisePrototype');

// Intrinsics without a global name.
[
  { name: 'TypedArray', original: Reflect.getPrototypeOf(Uint8Array) },
  {
    name: 'ArrayIterator',
    original: { prototype: Reflect.getPrototypeOf(Array.prototype[Symbol.iterator]()) },
  },
  {
    name: 'StringIterator',
    original: { prototype: Reflect.getPrototypeOf(String.prototype[Symbol.iterator]()) },
  },
].forEach(({ name, original }) => {
  primordials[name] = original;
  // TypedArray's statics need a subclass as receiver, so they are uncurried.
  copyPrototype(original, primordials, name);
  copyPrototype(original.prototype, primordials, `${name}Prototype`);
});

const {
  ArrayPrototypeMap,
  ArrayPrototypeSymbolIterator,
  ArrayIteratorPrototypeNext,
  FinalizationRegistry,
  Map,
  ObjectDefineProperties,
  ObjectFreeze,
  ObjectSetPrototypeOf,
  Promise: PromiseOriginal,
  PromisePrototypeThen,
  PromiseResolve,
  ReflectApply,
  ReflectConstruct,
  ReflectGet,
  ReflectGetPrototypeOf,
  ReflectSet,
  RegExp,
  RegExpPrototypeExec,
  RegExpPrototypeGetDotAll,
  RegExpPrototypeGetFlags,
  RegExpPrototypeGetGlobal,
  RegExpPrototypeGetHasIndices,
  RegExpPrototypeGetIgnoreCase,
  RegExpPrototypeGetMultiline,
  RegExpPrototypeGetSource,
  RegExpPrototypeGetSticky,
  RegExpPrototypeGetUnicode,
  Set,
  StringIteratorPrototypeNext,
  StringPrototypeSymbolIterator,
  SymbolIterator,
  SymbolMatch,
  SymbolMatchAll,
  SymbolReplace,
  SymbolSearch,
  SymbolSpecies,
  SymbolSplit,
  WeakMap,
  WeakRef,
  WeakSet,
} = primordials;

// Iterators that do not go through %ArrayIteratorPrototype%.next and the
// like, which user code may replace.
const createSafeIterator = (factory, next) => {
  class SafeIterator {
    constructor(iterable) {
      this._iterator = factory(iterable);
    }
    next() {
      return next(this._iterator);
    }
    [SymbolIterator]() {
      return this;
    }
  }
  ObjectSetPrototypeOf(SafeIterator.prototype, null);
  ObjectFreeze(SafeIterator.prototype);
  ObjectFreeze(SafeIterator);
  return SafeIterator;
};

primordials.SafeArrayIterator = createSafeIterator(
  ArrayPrototypeSymbolIterator,
  ArrayIteratorPrototypeNext,
);
primordials.SafeStringIterator = createSafeIterator(
  StringPrototypeSymbolIterator,
  StringIteratorPrototypeNext,
);

// `copySafeMembers(unsafe, safe, replaceFactory)` defines on `safe` and
// `safe.prototype` own copies of every member of `unsafe` and
// `unsafe.prototype` that they lack. For an iterable built-in it calls every
// prototype method of length 0 on one new instance, and a method whose
// result is iterable is an iterator factory: `replaceFactory(factory,
// instance)` gives its copy. Native, like copyProps, and unaffected by
// changes user code made to the built-ins in the meantime.
const { copySafeMembers } = primordials;
delete primordials.copySafeMembers;

// Gives `safe` (a subclass of the built-in `unsafe`) frozen own copies of
// the built-in's members; iterator factories return safe iterators.
const makeSafe = (unsafe, safe) => {
  let next;
  copySafeMembers(unsafe, safe, (factory, probe) => {
    const createIterator = uncurryThis(factory);
    next ??= uncurryThis(createIterator(probe).next);
    const SafeIterator = createSafeIterator(createIterator, next);
    return function() {
      return new SafeIterator(this);
    };
  });
  ObjectSetPrototypeOf(safe.prototype, null);
  ObjectFreeze(safe.prototype);
  ObjectFreeze(safe);
  return safe;
};
primordials.makeSafe = makeSafe;

primordials.SafeMap = makeSafe(
  Map,
  class SafeMap extends Map {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
);
primordials.SafeWeakMap = makeSafe(
  WeakMap,
  class SafeWeakMap extends WeakMap {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
);
primordials.SafeSet = makeSafe(
  Set,
  class SafeSet extends Set {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
);
primordials.SafeWeakSet = makeSafe(
  WeakSet,
  class SafeWeakSet extends WeakSet {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
);
primordials.SafeFinalizationRegistry = makeSafe(
  FinalizationRegistry,
  class SafeFinalizationRegistry extends FinalizationRegistry {
    constructor(cleanupCallback) { super(cleanupCallback); } // eslint-disable-line no-useless-constructor
  },
);
primordials.SafeWeakRef = makeSafe(
  WeakRef,
  class SafeWeakRef extends WeakRef {
    constructor(target) { super(target); } // eslint-disable-line no-useless-constructor
  },
);

// Stays inside this script: the helpers below hand out genuine promises.
const SafePromise = makeSafe(
  PromiseOriginal,
  class SafePromise extends PromiseOriginal {
    constructor(executor) { super(executor); } // eslint-disable-line no-useless-constructor
  },
);

primordials.SafePromisePrototypeFinally = (thisPromise, onFinally) =>
  new PromiseOriginal((a, b) =>
    new SafePromise((a, b) => PromisePrototypeThen(thisPromise, a, b))
      .finally(onFinally)
      .then(a, b),
  );

const toSafePromises = (promises, mapFn) =>
  new primordials.SafeArrayIterator(
    ArrayPrototypeMap(promises, (promise, i) =>
      new SafePromise((a, b) =>
        PromisePrototypeThen(
          PromiseResolve(mapFn == null ? promise : mapFn(promise, i)), a, b))),
  );

[
  ['SafePromiseAll', 'all'],
  ['SafePromiseAllSettled', 'allSettled'],
  ['SafePromiseAny', 'any'],
  ['SafePromiseRace', 'race'],
].forEach(({ 0: name, 1: combinator }) => {
  primordials[name] = (promises, mapFn) =>
    new PromiseOriginal((a, b) => {
      SafePromise[combinator](toSafePromises(promises, mapFn)).then(a, b);
    });
});

// Settles with every result by index in an object without prototype.
primordials.SafePromiseAllReturnArrayLike = (promises, mapFn) =>
  new PromiseOriginal((resolve, reject) => {
    const { length } = promises;
    const results = [];
    ObjectSetPrototypeOf(results, null);
    results.length = length;
    if (length === 0) resolve(results);
    let pending = length;
    for (let i = 0; i < length; i++) {
      const promise = mapFn != null ? mapFn(promises[i], i) : promises[i];
      PromisePrototypeThen(PromiseResolve(promise), (result) => {
        results[i] = result;
        if (--pending === 0) resolve(results);
      }, reject);
    }
  });

primordials.SafePromiseAllReturnVoid = (promises, mapFn) =>
  new PromiseOriginal((resolve, reject) => {
    let pending = promises.length;
    if (pending === 0) resolve();
    for (let i = 0; i < promises.length; i++) {
      const promise = mapFn != null ? mapFn(promises[i], i) : promises[i];
      PromisePrototypeThen(PromiseResolve(promise), () => {
        if (--pending === 0) resolve();
      }, reject);
    }
  });

primordials.SafePromiseAllSettledReturnVoid = async (promises, mapFn) => {
  for (let i = 0; i < promises.length; i++) {
    try {
      await (mapFn != null ? mapFn(promises[i], i) : promises[i]);
    } catch {
      // Only settling matters.
    }
  }
};

primordials.AsyncIteratorPrototype =
  ReflectGetPrototypeOf(ReflectGetPrototypeOf(async function* () {}).prototype);

// The built-in regular-expression methods as they are now.
const RegExpPrototypeOriginal = RegExp.prototype;
const regExpOriginals = {
  exec: RegExpPrototypeOriginal.exec,
  match: RegExpPrototypeOriginal[SymbolMatch],
  matchAll: RegExpPrototypeOriginal[SymbolMatchAll],
  replace: RegExpPrototypeOriginal[SymbolReplace],
  search: RegExpPrototypeOriginal[SymbolSearch],
  split: RegExpPrototypeOriginal[SymbolSplit],
};

// What String.prototype.split constructs through Symbol.species: a private
// RegExp behind an object whose prototype user code cannot reach.
class RegExpLikeForStringSplitting {
  #regex;
  constructor() {
    this.#regex = ReflectConstruct(RegExp, arguments);
  }

  get lastIndex() {
    return ReflectGet(this.#regex, 'lastIndex');
  }
  set lastIndex(value) {
    ReflectSet(this.#regex, 'lastIndex', value);
  }

  exec() {
    return ReflectApply(regExpOriginals.exec, this.#regex, arguments);
  }
}
ObjectSetPrototypeOf(RegExpLikeForStringSplitting.prototype, null);

primordials.hardenRegExp = function hardenRegExp(pattern) {
  ObjectDefineProperties(pattern, {
    [SymbolMatch]: { __proto__: null, configurable: true, value: regExpOriginals.match },
    [SymbolMatchAll]: { __proto__: null, configurable: true, value: regExpOriginals.matchAll },
    [SymbolReplace]: { __proto__: null, configurable: true, value: regExpOriginals.replace },
    [SymbolSearch]: { __proto__: null, configurable: true, value: regExpOriginals.search },
    [SymbolSplit]: { __proto__: null, configurable: true, value: regExpOriginals.split },
    constructor: {
      __proto__: null,
      configurable: true,
      value: { [SymbolSpecies]: RegExpLikeForStringSplitting },
    },
    dotAll: { __proto__: null, configurable: true, value: RegExpPrototypeGetDotAll(pattern) },
    exec: { __proto__: null, configurable: true, value: regExpOriginals.exec },
    global: { __proto__: null, configurable: true, value: RegExpPrototypeGetGlobal(pattern) },
    hasIndices: { __proto__: null, configurable: true, value: RegExpPrototypeGetHasIndices(pattern) },
    ignoreCase: { __proto__: null, configurable: true, value: RegExpPrototypeGetIgnoreCase(pattern) },
    multiline: { __proto__: null, configurable: true, value: RegExpPrototypeGetMultiline(pattern) },
    source: { __proto__: null, configurable: true, value: RegExpPrototypeGetSource(pattern) },
    sticky: { __proto__: null, configurable: true, value: RegExpPrototypeGetSticky(pattern) },
    unicode: { __proto__: null, configurable: true, value: RegExpPrototypeGetUnicode(pattern) },
    flags: { __proto__: null, configurable: true, value: RegExpPrototypeGetFlags(pattern) },
  });
  return pattern;
};

primordials.SafeStringPrototypeSearch = (str, regexp) => {
  regexp.lastIndex = 0;
  const match = RegExpPrototypeExec(regexp, str);
  return match ? match.index : -1;
};

ObjectSetPrototypeOf(primordials, null);
ObjectFreeze(primordials);
