'use strict';

// Error.captureStackTrace on targets other than plain objects: the stack
// lands where defining `stack` on the target puts it, and a define that
// fails throws without touching the stack the target had.

const assert = require('assert');
const vm = require('vm');

function capturedHere(target) {
  Error.captureStackTrace(target);
  return target;
}

function firstFrame(stack) {
  return String(stack).split('\n')[1];
}

// Each case makes a target and the object whose `stack` is read after the
// capture (the target itself unless given).
const readable = [
  ['plain object', () => ({}), 'Error'],
  ['function', () => function named() {}, 'named'],
  ['array', () => [], 'Error'],
  ['Error subclass instance', () => {
    class AppError extends Error {}
    return new AppError('sub');
  }, 'Error: sub'],
  ['object from another context', () => vm.runInNewContext('({})'), 'Error'],
  ['error from another context',
   () => vm.runInNewContext('new Error("there")'), 'Error: there'],
  ['proxy over a plain object', () => new Proxy({}, {}), 'Error'],
  ['proxy over an error', () => new Proxy(new Error('inner'), {}),
   'Error: inner'],
  ['proxy with forwarding traps', () => new Proxy({}, {
    defineProperty: (t, k, d) => Reflect.defineProperty(t, k, d),
    get: (t, k, r) => Reflect.get(t, k, r),
    getOwnPropertyDescriptor: (t, k) => Reflect.getOwnPropertyDescriptor(t, k),
  }), 'Error'],
  ['proxy whose get trap reads the target', () => new Proxy({}, {
    get: (t, k) => t[k],
  }), 'Error'],
  ['proxy from another context',
   () => vm.runInNewContext('new Proxy({}, {})'), 'Error'],
  ['proxy over a proxy', () => new Proxy(new Proxy({}, {}), {}), 'Error'],
  ['proxy over a function', () => new Proxy(function named() {}, {}),
   'named'],
];

for (const [name, make, header] of readable) {
  const target = capturedHere(make());
  const stack = target.stack;
  assert.strictEqual(typeof stack, 'string', name);
  const lines = stack.split('\n');
  assert.strictEqual(lines[0], header, name);
  assert.match(lines[1], /at capturedHere \(.*test-errors-capture-targets\.js:11:9\)$/,
               name);
  // Read again (a cached value now) it stays the same.
  assert.strictEqual(target.stack, stack, name);
}

// Another context's Error.captureStackTrace on a proxy of this one.
{
  const proxy = new Proxy({}, {});
  vm.runInNewContext('Error.captureStackTrace(proxy)', { proxy });
  assert.match(firstFrame(proxy.stack), /at evalmachine\.<anonymous>:1:7$/);
}

// Through a proxy without a defineProperty trap the target itself gets the
// stack, and reads it the same whichever is read first.
{
  const inner = new Error('inner');
  const proxy = capturedHere(new Proxy(inner, {}));
  assert.match(firstFrame(inner.stack), /at capturedHere /);
  assert.strictEqual(proxy.stack, inner.stack);

  const plain = {};
  const other = capturedHere(new Proxy(plain, {}));
  assert.match(firstFrame(plain.stack), /at capturedHere /);
  assert.strictEqual(other.stack, plain.stack);
}

// The capture defines `stack` through the proxy's trap (as a non-enumerable
// accessor), and a read after it runs no defineProperty trap again.
{
  const log = [];
  const target = {};
  const proxy = new Proxy(target, {
    defineProperty(t, key, desc) {
      log.push(`define ${String(key)} ${Object.keys(desc).sort().join(',')}`);
      return Reflect.defineProperty(t, key, desc);
    },
  });
  capturedHere(proxy);
  assert.deepStrictEqual(log, ['define stack configurable,enumerable,get,set']);
  assert.match(firstFrame(proxy.stack), /at capturedHere /);
  assert.match(firstFrame(proxy.stack), /at capturedHere /);
  assert.strictEqual(log.length, 1);
  assert.strictEqual(Object.keys(target).includes('stack'), false);
  // Assigning still replaces it.
  proxy.stack = 'replaced';
  assert.strictEqual(proxy.stack, 'replaced');
}

// A trap that keeps the property to itself: the proxy answers as its traps
// say, nothing of the capture leaks onto the target.
{
  const target = {};
  const proxy = new Proxy(target, {
    defineProperty: () => true,
  });
  capturedHere(proxy);
  assert.strictEqual(proxy.stack, undefined);
  assert.strictEqual(target.stack, undefined);
}

// Targets the define fails on: a TypeError, and the stack (if any) is the
// one from before the capture.
function madeEarlier() {
  return new Error('earlier');
}

const refused = [
  ['frozen object', () => Object.freeze({})],
  ['non-extensible object', () => Object.preventExtensions({})],
  ['non-configurable stack', () => Object.defineProperty({}, 'stack', {
    value: 'fixed', writable: false, configurable: false,
  })],
  ['non-configurable writable stack', () => Object.defineProperty(
    {}, 'stack', { value: 'fixed', writable: true, configurable: false })],
  ['frozen error, stack unread', () => Object.freeze(madeEarlier())],
  ['frozen error, stack read', () => {
    const err = madeEarlier();
    void err.stack;
    return Object.freeze(err);
  }],
  ['proxy refusing the define', () => new Proxy(madeEarlier(), {
    defineProperty: () => false,
  })],
  ['revoked proxy', () => {
    const { proxy, revoke } = Proxy.revocable({}, {});
    revoke();
    return proxy;
  }],
];

for (const [name, make] of refused) {
  const target = make();
  let before;
  try {
    before = target.stack;
  } catch {
    before = 'unreadable';
  }
  assert.throws(() => capturedHere(target), TypeError, name);
  let after;
  try {
    after = target.stack;
  } catch {
    after = 'unreadable';
  }
  assert.strictEqual(after, before, name);
  if (typeof before === 'string' && before.includes('earlier')) {
    assert.match(firstFrame(after), /at madeEarlier /, name);
  }
}
