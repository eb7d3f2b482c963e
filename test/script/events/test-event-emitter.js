'use strict';
// EventEmitter: listener bookkeeping, emit order, error rules and warnings.

const assert = require('assert');
const EventEmitter = require('events');
const { mustCall } = require('../common');

// Each case builds an emitter, runs `act`, and compares the recorded calls.
const orderCases = [
  {
    name: 'listeners run in insertion order with the arguments',
    act(ee, log) {
      ee.on('x', (a, b) => log.push(`1:${a}${b}`));
      ee.addListener('x', (a, b) => log.push(`2:${a}${b}`));
      ee.emit('x', 'a', 'b');
    },
    expected: ['1:ab', '2:ab'],
  },
  {
    name: 'prepend puts a listener first',
    act(ee, log) {
      ee.on('x', () => log.push('on'));
      ee.prependListener('x', () => log.push('prepended'));
      ee.prependOnceListener('x', () => log.push('once-first'));
      ee.emit('x');
      ee.emit('x');
    },
    expected: ['once-first', 'prepended', 'on', 'prepended', 'on'],
  },
  {
    name: 'once runs a single time and unwraps for removal',
    act(ee, log) {
      const f = () => log.push('once');
      ee.once('x', f);
      ee.once('y', f);
      ee.removeListener('y', f);
      ee.emit('x');
      ee.emit('x');
      ee.emit('y');
    },
    expected: ['once'],
  },
  {
    name: 'a listener removed during emit still runs in that round',
    act(ee, log) {
      const b = () => log.push('b');
      ee.on('x', () => { log.push('a'); ee.off('x', b); });
      ee.on('x', b);
      ee.emit('x');
      ee.emit('x');
    },
    expected: ['a', 'b', 'a'],
  },
  {
    name: 'a listener added during emit waits for the next round',
    act(ee, log) {
      ee.once('x', () => { log.push('a'); ee.on('x', () => log.push('late')); });
      ee.emit('x');
      ee.emit('x');
    },
    expected: ['a', 'late'],
  },
  {
    name: 'removeListener takes the most recent duplicate',
    act(ee, log) {
      const f = () => log.push('f');
      ee.on('x', f);
      ee.on('x', () => log.push('g'));
      ee.on('x', f);
      ee.removeListener('x', f);
      ee.emit('x');
    },
    expected: ['f', 'g'],
  },
  {
    name: 'removing from the middle and from the end keeps the others in order',
    act(ee, log) {
      const fns = ['a', 'b', 'c', 'd'].map((n) => () => log.push(n));
      for (const f of fns) ee.on('x', f);
      ee.removeListener('x', fns[1]);
      ee.emit('x');
      ee.removeListener('x', fns[3]);
      ee.emit('x');
      ee.removeListener('x', fns[2]);
      log.push(ee.rawListeners('x').length);
    },
    expected: ['a', 'c', 'd', 'a', 'c', 1],
  },
  {
    name: 'newListener hears the new listener before it is added',
    act(ee, log) {
      ee.on('newListener', (type, fn) => {
        log.push(`new:${String(type)}:${ee.listenerCount(type)}:${fn.name}`);
      });
      ee.once('x', function onceFn() {});
      ee.on('x', function plain() {});
    },
    expected: ['new:x:0:onceFn', 'new:x:1:plain'],
  },
  {
    name: 'removeAllListeners tells removeListener about each other listener',
    act(ee, log) {
      ee.on('a', function a1() {});
      ee.on('b', function b1() {});
      ee.on('removeListener', (type, fn) => log.push(`${type}:${fn.name}`));
      ee.removeAllListeners();
      log.push(`left:${ee.eventNames().length}`);
    },
    expected: ['a:a1', 'b:b1', 'left:0'],
  },
  {
    name: 'errorMonitor sees an error before the error listener',
    act(ee, log) {
      ee.on('error', (e) => log.push(`error:${e.message}`));
      ee.on(EventEmitter.errorMonitor, (e) => log.push(`monitor:${e.message}`));
      ee.emit('error', new Error('boom'));
    },
    expected: ['monitor:boom', 'error:boom'],
  },
];

for (const { name, act, expected } of orderCases) {
  const ee = new EventEmitter();
  const log = [];
  act(ee, log);
  assert.deepStrictEqual(log, expected, name);
}

// emit's result and the introspection methods.
{
  const ee = new EventEmitter();
  const f = () => {};
  const sym = Symbol('s');
  assert.strictEqual(ee.emit('none'), false);
  ee.on('x', f);
  ee.once('x', f);
  ee.on(sym, f);
  assert.strictEqual(ee.emit(sym), true);
  assert.strictEqual(ee.listenerCount('x'), 2);
  assert.strictEqual(EventEmitter.listenerCount(ee, 'x'), 2);
  assert.deepStrictEqual(ee.eventNames(), ['x', sym]);
  assert.deepStrictEqual(ee.listeners('x'), [f, f]);
  const raw = ee.rawListeners('x');
  assert.strictEqual(raw[0], f);
  assert.notStrictEqual(raw[1], f);
  assert.strictEqual(raw[1].listener, f);
  // A raw once wrapper, called directly, removes itself.
  raw[1]();
  assert.strictEqual(ee.listenerCount('x'), 1);
}

// 'error' without listeners throws: the error itself, or a wrapper.
{
  const ee = new EventEmitter();
  const err = new Error('plain');
  assert.throws(() => ee.emit('error', err), (e) => e === err);
  assert.throws(() => ee.emit('error', 'text'), (e) => {
    assert.strictEqual(e.code, 'ERR_UNHANDLED_ERROR');
    assert.strictEqual(e.message, "Unhandled error. ('text')");
    assert.strictEqual(e.context, 'text');
    return true;
  });
  assert.throws(() => ee.emit('error'),
                { code: 'ERR_UNHANDLED_ERROR', message: 'Unhandled error.' });
  // A monitor alone does not count as handling.
  ee.on(EventEmitter.errorMonitor, () => {});
  assert.throws(() => ee.emit('error', err), (e) => e === err);
}

// Argument validation.
for (const bad of [undefined, null, 1, 'f', {}]) {
  const ee = new EventEmitter();
  for (const method of ['on', 'once', 'prependListener', 'removeListener']) {
    assert.throws(() => ee[method]('x', bad), { code: 'ERR_INVALID_ARG_TYPE' },
                  `${method}(${String(bad)})`);
  }
}
for (const bad of [-1, NaN, '1', null]) {
  assert.throws(() => new EventEmitter().setMaxListeners(bad),
                { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => { EventEmitter.defaultMaxListeners = bad; },
                { code: 'ERR_OUT_OF_RANGE' });
}

// Too many listeners: one warning per event name, with the count.
{
  const warnings = [];
  const onWarning = (w) => warnings.push(w);
  process.on('warning', onWarning);
  const ee = new EventEmitter();
  ee.setMaxListeners(2);
  assert.strictEqual(ee.getMaxListeners(), 2);
  for (let i = 0; i < 4; i++) ee.on('data', () => {});
  // Zero means no limit.
  const unlimited = new EventEmitter().setMaxListeners(0);
  for (let i = 0; i < 20; i++) unlimited.on('data', () => {});
  setImmediate(() => {
    process.removeListener('warning', onWarning);
    assert.strictEqual(warnings.length, 1);
    const [w] = warnings;
    assert.strictEqual(w.name, 'MaxListenersExceededWarning');
    assert.strictEqual(w.emitter, ee);
    assert.strictEqual(w.type, 'data');
    assert.strictEqual(w.count, 3);
    assert.match(w.message,
                 /^Possible EventEmitter memory leak detected\. 3 data listeners added to .*\. Use emitter\.setMaxListeners\(\) to increase limit$/);
  });
}

// A plain function can be made an emitter, as subclasses of old did.
{
  function Legacy() { EventEmitter.call(this); }
  Object.setPrototypeOf(Legacy.prototype, EventEmitter.prototype);
  const l = new Legacy();
  let got;
  l.on('x', (v) => { got = v; });
  l.emit('x', 5);
  assert.strictEqual(got, 5);
  assert.strictEqual(EventEmitter.EventEmitter, EventEmitter);
  assert.strictEqual(EventEmitter.usingDomains, false);
}

// captureRejections: a rejected listener promise becomes an 'error' event,
// or a call of the captureRejectionSymbol method when there is one.
{
  const seen = [];
  const ee = new EventEmitter({ captureRejections: true });
  ee.on('x', async () => { throw new Error('rejected'); });
  ee.on('error', (e) => seen.push(`error:${e.message}`));
  ee.emit('x');

  const withHook = new EventEmitter({ captureRejections: true });
  withHook[EventEmitter.captureRejectionSymbol] = (err, type, ...args) => {
    seen.push(`hook:${err.message}:${type}:${args.join(',')}`);
  };
  withHook.on('y', async () => { throw new Error('r2'); });
  withHook.emit('y', 1, 2);

  // Off by default: the rejection is not turned into an event.
  const off = new EventEmitter();
  off.on('error', () => seen.push('unexpected'));
  const p = Promise.reject(new Error('ignored'));
  p.catch(() => {});
  off.on('z', () => p);
  off.emit('z');

  assert.throws(() => new EventEmitter({ captureRejections: 1 }),
                { code: 'ERR_INVALID_ARG_TYPE' });

  // The static default applies to emitters made afterwards.
  EventEmitter.captureRejections = true;
  const byDefault = new EventEmitter();
  EventEmitter.captureRejections = false;
  byDefault.on('w', () => Promise.reject(new Error('r3')));
  byDefault.on('error', (e) => seen.push(`default:${e.message}`));
  byDefault.emit('w');
  assert.throws(() => { EventEmitter.captureRejections = 'yes'; },
                { code: 'ERR_INVALID_ARG_TYPE' });
  setTimeout(() => {
    assert.deepStrictEqual(seen.sort(),
                           ['default:r3', 'error:rejected', 'hook:r2:y:1,2']);
  }, 1);
}

// Every argument count reaches one listener and several listeners alike,
// with the emitter as `this` and nothing added or lost; emit keeps its
// declared length.
{
  assert.strictEqual(EventEmitter.prototype.emit.length, 1);
  for (let count = 0; count <= 6; count++) {
    const args = Array.from({ length: count }, (_, i) => ({ i }));
    for (const listeners of [1, 2]) {
      const ee = new EventEmitter();
      const calls = [];
      for (let l = 0; l < listeners; l++) {
        ee.on('x', function() { calls.push([this, [...arguments]]); });
      }
      assert.strictEqual(ee.emit('x', ...args), true);
      assert.strictEqual(calls.length, listeners);
      for (const [self, got] of calls) {
        assert.strictEqual(self, ee);
        assert.strictEqual(got.length, count, `${count} arguments`);
        got.forEach((a, i) => assert.strictEqual(a, args[i]));
      }
    }
  }
  // A listener's returned promise is rejected with the arguments it had.
  const ee = new EventEmitter({ captureRejections: true });
  ee[EventEmitter.captureRejectionSymbol] = mustCall((err, type, ...rest) => {
    assert.deepStrictEqual([err.message, type, rest], ['r', 'y', [1, 2, 3]]);
  });
  ee.on('y', async () => { throw new Error('r'); });
  ee.emit('y', 1, 2, 3);
  // A listener-less event and an emitter without events answer false.
  assert.strictEqual(ee.emit('none', 1), false);
  assert.strictEqual(Object.create(EventEmitter.prototype).emit('x', 1), false);
}
