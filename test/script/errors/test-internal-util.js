// Flags: --expose-internals
'use strict';

// internal/util, internal/util/types, internal/util/debuglog and
// internal/util/colors.

const assert = require('assert');
const util = require('internal/util');
const types = require('internal/util/types');
const { debuglog, initializeDebugEnv } = require('internal/util/debuglog');
const colors = require('internal/util/colors');
const { internalBinding } = require('internal/test/binding');

// [alias, canonical name]
for (const [alias, expected] of [
  [undefined, 'utf8'],
  ['', 'utf8'],
  ['utf8', 'utf8'],
  ['UTF-8', 'utf8'],
  ['Utf8', 'utf8'],
  ['ucs2', 'utf16le'],
  ['UCS-2', 'utf16le'],
  ['utf16le', 'utf16le'],
  ['UTF-16LE', 'utf16le'],
  ['latin1', 'latin1'],
  ['Binary', 'latin1'],
  ['base64', 'base64'],
  ['Base64URL', 'base64url'],
  ['HEX', 'hex'],
  ['ascii', 'ascii'],
  ['utf-16', undefined],
  ['foo', undefined],
]) {
  assert.strictEqual(util.normalizeEncoding(alias), expected, String(alias));
}

// Warnings: deprecate warns on the first call only, once per code across
// wrappers; emitExperimentalWarning once per feature.
{
  const emitted = [];
  const saved = process.emitWarning;
  process.emitWarning = (...args) => emitted.push(args);
  try {
    const f1 = util.deprecate((a) => a + 1, 'f1 is old', 'DEP_TEST_1');
    const f2 = util.deprecate(() => 2, 'f2 is old too', 'DEP_TEST_1');
    assert.strictEqual(f1(1), 2);
    assert.strictEqual(f1(2), 3);
    assert.strictEqual(f2(), 2);
    assert.strictEqual(emitted.length, 1);
    assert.strictEqual(emitted[0][0], 'f1 is old');
    assert.strictEqual(emitted[0][1], 'DeprecationWarning');
    assert.strictEqual(emitted[0][2], 'DEP_TEST_1');

    class Old { constructor(x) { this.x = x; } }
    const Wrapped = util.deprecate(Old, 'Old is old', 'DEP_TEST_2');
    const made = new Wrapped(3);
    assert.ok(made instanceof Old);
    assert.ok(made instanceof Wrapped);
    assert.strictEqual(made.x, 3);

    let thrown;
    try {
      util.deprecate(() => {}, 'm', 5);
    } catch (err) {
      thrown = err;
    }
    assert.strictEqual(thrown?.code, 'ERR_INVALID_ARG_TYPE');

    emitted.length = 0;
    util.emitExperimentalWarning('Feature X');
    util.emitExperimentalWarning('Feature X');
    util.emitExperimentalWarning('Feature Y');
    assert.deepStrictEqual(emitted, [
      ['Feature X is an experimental feature and might change at any time',
       'ExperimentalWarning'],
      ['Feature Y is an experimental feature and might change at any time',
       'ExperimentalWarning'],
    ]);
  } finally {
    process.emitWarning = saved;
  }

  const noDeprecation = process.noDeprecation;
  process.noDeprecation = true;
  const fn = () => {};
  assert.strictEqual(util.deprecate(fn, 'm', 'DEP_TEST_3'), fn);
  process.noDeprecation = noDeprecation;
}

// Small helpers.
{
  let calls = 0;
  const once = util.once((x) => { calls++; return x; });
  assert.strictEqual(once(1), 1);
  assert.strictEqual(once(2), undefined);
  assert.strictEqual(calls, 1);

  let made = 0;
  const cached = util.cachedResult(() => { made++; return ['a', 'b']; });
  const first = cached();
  first.push('c');
  assert.deepStrictEqual(cached(), ['a', 'b']);
  assert.strictEqual(made, 1);

  assert.deepStrictEqual(util.filterDuplicateStrings(['b', 'A', 'a', 'B', 'c']),
                         ['B', 'a', 'c']);
  assert.deepStrictEqual(util.filterDuplicateStrings(['b', 'A', 'a'], true),
                         ['a', 'b']);

  const filtered = util.filterOwnProperties({ __proto__: { b: 1 }, a: 1, c: 2 },
                                            ['a', 'b']);
  assert.strictEqual(Object.getPrototypeOf(filtered), null);
  assert.deepStrictEqual(Object.keys(filtered), ['a']);

  assert.strictEqual(Object.getPrototypeOf(util.kEmptyObject), null);
  assert.ok(Object.isFrozen(util.kEmptyObject));
  assert.deepStrictEqual(Reflect.ownKeys(util.kEmptyObject), []);
  assert.ok(Object.isFrozen(util.kEnumerableProperty));
  assert.strictEqual(util.kEnumerableProperty.enumerable, true);

  // setOwnProperty ignores a setter inherited from the prototype.
  const target = { __proto__: { set x(v) { throw new Error('setter'); } } };
  util.setOwnProperty(target, 'x', 1);
  assert.strictEqual(target.x, 1);

  const holder = {};
  util.defineOperation(holder, 'op', () => {});
  util.exposeInterface(holder, 'Iface', class {});
  assert.strictEqual(Object.getOwnPropertyDescriptor(holder, 'op').enumerable,
                     true);
  assert.strictEqual(
    Object.getOwnPropertyDescriptor(holder, 'Iface').enumerable, false);

  class Base {}
  class Derived extends Base {}
  assert.strictEqual(util.getConstructorOf(new Derived()), Derived);
  assert.strictEqual(util.getConstructorOf(Object.create(null)), null);

  assert.strictEqual(util.isError(new TypeError('t')), true);
  assert.strictEqual(util.isError({ message: 'm', stack: 's' }), false);
  assert.strictEqual(util.removeColors('\u001b[31mred\u001b[39m'), 'red');

  const list = [1, 2, 3, 4];
  util.spliceOne(list, 1);
  assert.deepStrictEqual(list, [1, 3, 4]);
}

// Signals: names and numbers to numbers.
{
  const { signals } = internalBinding('constants').os;
  assert.strictEqual(util.convertToValidSignal('SIGTERM'), signals.SIGTERM);
  assert.strictEqual(util.convertToValidSignal('sigterm'), signals.SIGTERM);
  assert.strictEqual(util.convertToValidSignal(signals.SIGKILL),
                     signals.SIGKILL);
  for (const bad of ['SIGNOPE', 1000, undefined]) {
    let thrown;
    try {
      util.convertToValidSignal(bad);
    } catch (err) {
      thrown = err;
    }
    assert.strictEqual(thrown?.code, 'ERR_UNKNOWN_SIGNAL', String(bad));
  }
}

assert.strictEqual(util.getSystemErrorName(-2), 'ENOENT');

// Code in a file under vorn_modules is a dependency; this file is not.
{
  const askFromDependency =
    require('../../fixtures/vorn_modules/inside-check');
  assert.strictEqual(askFromDependency(), true);
  assert.strictEqual(util.isInsideVornModules(), false);
}

// decorateErrorStack prepends the engine's arrow once.
{
  const { arrow_message_private_symbol } = internalBinding('util').privateSymbols;
  const err = new Error('e');
  const stack = err.stack;
  err[arrow_message_private_symbol] = 'file.js:1\nbad code\n^^^\n\n';
  util.decorateErrorStack(err);
  util.decorateErrorStack(err);
  assert.strictEqual(err.stack, `file.js:1\nbad code\n^^^\n\n${stack}`);
}

// promisify: results, errors, named results and the custom form.
(async () => {
  const ok = util.promisify((a, cb) => cb(null, a * 2));
  assert.strictEqual(await ok(21), 42);

  const fails = util.promisify((cb) => cb(new Error('no')));
  await fails().then(() => assert.fail('must reject'),
                     (err) => assert.strictEqual(err.message, 'no'));

  function named(cb) { cb(null, 1, 2); }
  named[util.customPromisifyArgs] = ['first', 'second'];
  assert.deepStrictEqual(await util.promisify(named)(), { first: 1, second: 2 });

  function custom() {}
  const replacement = () => Promise.resolve('custom');
  custom[util.promisify.custom] = replacement;
  assert.strictEqual(util.promisify(custom), replacement);

  const { promise, resolve } = util.createDeferredPromise();
  resolve(7);
  assert.strictEqual(await promise, 7);
})().catch((err) => {
  process.exitCode = 1;
  throw err;
});

// Typed-array kinds come from the engine's tag, not Symbol.toStringTag.
// [value, isTypedArray, isUint8Array, isFloat64Array, isArrayBufferView]
const fake = { [Symbol.toStringTag]: 'Uint8Array' };
for (const [value, typed, u8, f64, view] of [
  [new Uint8Array(1), true, true, false, true],
  [new Float64Array(1), true, false, true, true],
  [new DataView(new ArrayBuffer(1)), false, false, false, true],
  [new ArrayBuffer(1), false, false, false, false],
  [fake, false, false, false, false],
  [[], false, false, false, false],
]) {
  const label = Object.prototype.toString.call(value);
  assert.strictEqual(types.isTypedArray(value), typed, label);
  assert.strictEqual(types.isUint8Array(value), u8, label);
  assert.strictEqual(types.isFloat64Array(value), f64, label);
  assert.strictEqual(types.isArrayBufferView(value), view, label);
}
assert.strictEqual(types.isAnyArrayBuffer(new ArrayBuffer(1)), true);
assert.strictEqual(types.isDate(new Date()), true);

// debuglog: sections from the list, `*` wildcards, case ignored; output is
// "SECTION pid: message".
{
  initializeDebugEnv('alpha,be*');
  // [section, enabled]
  for (const [section, enabled] of [
    ['alpha', true],
    ['ALPHA', true],
    ['beta', true],
    ['be', true],
    ['alphabet', false],
    ['gamma', false],
  ]) {
    assert.strictEqual(debuglog(section).enabled, enabled, section);
  }

  const written = [];
  const stderr = process.stderr;
  const write = stderr.write;
  stderr.write = (text) => { written.push(text); return true; };
  try {
    debuglog('alpha')('value %d', 5);
    debuglog('gamma')('never shown');
  } finally {
    stderr.write = write;
  }
  assert.deepStrictEqual(written, [`ALPHA ${process.pid}: value 5\n`]);
  initializeDebugEnv(process.env.VORN_DEBUG);
}

// Colours are empty strings unless stderr is a colour terminal.
colors.refresh();
if (!process.stderr.isTTY) {
  for (const name of ['blue', 'green', 'red', 'white', 'clear']) {
    assert.strictEqual(colors[name], '', name);
  }
  assert.strictEqual(colors.hasColors, false);
}
