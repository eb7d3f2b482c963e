'use strict';
// Flags: --expose-internals
// The `types` and `util` bindings: engine facts that scripts cannot reach.

const { internalBinding } = require('internal/test/binding');
const types = internalBinding('types');
const {
  constants,
  getOwnNonIndexProperties,
  getPromiseDetails,
  getProxyDetails,
  guessHandleType,
  isArrayBufferDetached,
  previewEntries,
  privateSymbols,
  sleep,
  toUSVString,
  WeakReference,
} = internalBinding('util');

let failures = 0;
function check(label, actual, expected) {
  const same = JSON.stringify(actual) === JSON.stringify(expected) &&
    typeof actual === typeof expected;
  if (!same) {
    failures++;
    console.error(`${label}: ${JSON.stringify(actual)} !== ${JSON.stringify(expected)}`);
  }
}

// Each predicate against one value it accepts and one it rejects.
const predicates = [
  ['isDate', new Date(), {}],
  ['isArgumentsObject', (function() { return arguments; })(), []],
  ['isBigIntObject', Object(1n), 1n],
  ['isBooleanObject', new Boolean(true), true],
  ['isNumberObject', new Number(1), 1],
  ['isStringObject', new String('s'), 's'],
  ['isSymbolObject', Object(Symbol('s')), Symbol('s')],
  ['isNativeError', new TypeError('x'), { name: 'Error', message: 'x' }],
  ['isRegExp', /x/, { source: 'x' }],
  ['isAsyncFunction', async () => {}, () => {}],
  ['isGeneratorFunction', function* g() {}, function f() {}],
  ['isGeneratorObject', (function* g() {})(), {}],
  ['isPromise', Promise.resolve(), { then() {} }],
  ['isMap', new Map(), new Set()],
  ['isSet', new Set(), new Map()],
  ['isMapIterator', new Map().keys(), new Set().keys()],
  ['isSetIterator', new Set().values(), new Map().values()],
  ['isWeakMap', new WeakMap(), new Map()],
  ['isWeakSet', new WeakSet(), new Set()],
  ['isArrayBuffer', new ArrayBuffer(1), new SharedArrayBuffer(1)],
  ['isDataView', new DataView(new ArrayBuffer(1)), new Uint8Array(1)],
  ['isSharedArrayBuffer', new SharedArrayBuffer(1), new ArrayBuffer(1)],
  ['isProxy', new Proxy({}, {}), {}],
  ['isAnyArrayBuffer', new SharedArrayBuffer(1), new Uint8Array(1)],
  ['isAnyArrayBuffer', new ArrayBuffer(1), {}],
  ['isBoxedPrimitive', Object(1n), 1n],
  ['isBoxedPrimitive', new String(''), ''],
  ['isExternal', undefined, {}],
  ['isModuleNamespaceObject', undefined, {}],
];
for (const [name, yes, no] of predicates) {
  if (yes !== undefined) check(`${name}(yes)`, types[name](yes), true);
  check(`${name}(no)`, types[name](no), false);
}

// Promise details: [state] while pending, [state, result] once settled.
{
  const rejected = Promise.reject(5);
  rejected.catch(() => {});
  check('pending', getPromiseDetails(new Promise(() => {})), [constants.kPending]);
  check('fulfilled', getPromiseDetails(Promise.resolve('v')), [constants.kFulfilled, 'v']);
  check('rejected', getPromiseDetails(rejected), [2, 5]);
  check('not a promise', getPromiseDetails({}), undefined);
}

// Proxy details.
{
  const target = { t: 1 };
  const handler = { h: 1 };
  const proxy = new Proxy(target, handler);
  const both = getProxyDetails(proxy);
  check('both parts', both[0] === target && both[1] === handler, true);
  check('asked for both', getProxyDetails(proxy, true)[1] === handler, true);
  check('target alone', getProxyDetails(proxy, false) === target, true);
  check('not a proxy', getProxyDetails({}), undefined);
}

// Non-index keys, with the filter bits.
{
  const arr = [1, 2];
  arr.name = 'n';
  Object.defineProperty(arr, 'hidden', { value: 1, enumerable: false });
  const s = Symbol('s');
  arr[s] = 1;
  const all = getOwnNonIndexProperties(arr, constants.ALL_PROPERTIES);
  check('all keys', all.filter((k) => typeof k === 'string'), ['length', 'name', 'hidden']);
  check('symbol kept', all.includes(s), true);
  check('enumerable only',
        getOwnNonIndexProperties(arr, constants.ONLY_ENUMERABLE).length, 2);
  check('no symbols',
        getOwnNonIndexProperties(arr, constants.ONLY_ENUMERABLE | constants.SKIP_SYMBOLS),
        ['name']);
}

// previewEntries answers undefined for everything that is not an object.
check('preview of a primitive', previewEntries(1), undefined);

// Well-formed UTF-16.
{
  const usv = [
    [['a\ud800b', 0], 'a\ufffdb'],
    [['\udc00', 0], '\ufffd'],
    [['x\ud83d\ude00', 0], 'x\ud83d\ude00'],
    [['\ud800', 0], '\ufffd'],
    [['\ud800\ud800x', 1], '\ud800\ufffdx'],
  ];
  for (const [args, expected] of usv) {
    check(`toUSVString(${JSON.stringify(args)})`, toUSVString(...args), expected);
  }
}

// Constants equal the engine's numbers.
check('constants', [constants.kPending, constants.kFulfilled, constants.kRejected,
                    constants.ALL_PROPERTIES, constants.ONLY_WRITABLE,
                    constants.ONLY_ENUMERABLE, constants.ONLY_CONFIGURABLE,
                    constants.SKIP_STRINGS, constants.SKIP_SYMBOLS],
      [0, 1, 2, 0, 1, 2, 4, 8, 16]);
check('private symbol keys', Object.keys(privateSymbols), [
  'arrow_message_private_symbol', 'contextify_context_private_symbol',
  'decorated_private_symbol', 'vrapi_type_tag', 'vrapi_wrapper',
  'untransferable_object_private_symbol', 'transfer_proxy_private_symbol',
  'exiting_aliased_Uint32Array',
]);

// Handle guessing and sleeping.
check('guessHandleType(9999)', guessHandleType(9999), 'UNKNOWN');
{
  const start = Date.now();
  sleep(20);
  check('slept', Date.now() - start >= 19, true);
}

// ArrayBuffers: only a detached one says so.
{
  const buffer = new ArrayBuffer(8);
  check('attached', isArrayBufferDetached(buffer), false);
  check('empty attached', isArrayBufferDetached(new ArrayBuffer(0)), false);
  structuredCloneDetach(buffer);
  if (buffer.byteLength === 0) check('detached', isArrayBufferDetached(buffer), true);
  check('not a buffer', isArrayBufferDetached({}), false);
}

function structuredCloneDetach(buffer) {
  // Transferring is the one way scripts detach a buffer.
  if (typeof structuredClone === 'function') {
    structuredClone(buffer, { transfer: [buffer] });
  }
}

// WeakReference counts.
{
  const target = {};
  const ref = new WeakReference(target);
  check('get', ref.get() === target, true);
  check('count 0', ref.getRef(), 0);
  ref.incRef();
  ref.incRef();
  check('count 2', ref.getRef(), 2);
  ref.decRef();
  ref.decRef();
  check('count back to 0', ref.getRef(), 0);
  check('still there', ref.get() === target, true);
}

if (failures !== 0) {
  console.error(`${failures} binding case(s) failed`);
  process.exit(1);
}
