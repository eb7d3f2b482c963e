'use strict';
// Flags: --expose-internals
// EventTarget, Event, CustomEvent, the emitter-style target and on<event>
// attributes.

const assert = require('assert');
const {
  Event,
  EventTarget,
  CustomEvent,
  EventEmitterMixin,
  VornEventTarget,
  defineEventHandler,
  kTrustEvent,
} = require('internal/event_target');

// Listener bookkeeping: each case acts on a fresh target and compares the
// calls recorded by the listeners.
const cases = [
  {
    name: 'listeners run in order with the event and the target as this',
    act(et, log) {
      et.addEventListener('x', function(e) { log.push(['a', e.type, this === et]); });
      et.addEventListener('x', { handleEvent(e) { log.push(['b', e.target === et]); } });
      et.dispatchEvent(new Event('x'));
    },
    expected: [['a', 'x', true], ['b', true]],
  },
  {
    name: 'the same listener and capture flag is added once',
    act(et, log) {
      const f = () => log.push('f');
      et.addEventListener('x', f);
      et.addEventListener('x', f);
      et.addEventListener('x', f, { capture: true });
      et.dispatchEvent(new Event('x'));
      et.removeEventListener('x', f);
      et.dispatchEvent(new Event('x'));
      et.removeEventListener('x', f, true);
      et.dispatchEvent(new Event('x'));
    },
    expected: ['f', 'f', 'f'],
  },
  {
    name: 'once listeners are removed before they run',
    act(et, log) {
      et.addEventListener('x', () => {
        log.push('once');
        et.dispatchEvent(new Event('x'));
      }, { once: true });
      et.dispatchEvent(new Event('x'));
      et.dispatchEvent(new Event('x'));
    },
    expected: ['once'],
  },
  {
    name: 'stopImmediatePropagation skips the rest',
    act(et, log) {
      et.addEventListener('x', (e) => { log.push(1); e.stopImmediatePropagation(); });
      et.addEventListener('x', () => log.push(2));
      et.dispatchEvent(new Event('x'));
    },
    expected: [1],
  },
  {
    name: 'a listener removed during dispatch does not run',
    act(et, log) {
      const second = () => log.push(2);
      et.addEventListener('x', () => { log.push(1); et.removeEventListener('x', second); });
      et.addEventListener('x', second);
      et.dispatchEvent(new Event('x'));
    },
    expected: [1],
  },
  {
    name: 'a signal removes its listener; an aborted one adds none',
    act(et, log) {
      const ac = new AbortController();
      et.addEventListener('x', () => log.push('live'), { signal: ac.signal });
      et.addEventListener('x', () => log.push('never'), { signal: AbortSignal.abort() });
      et.dispatchEvent(new Event('x'));
      ac.abort();
      et.dispatchEvent(new Event('x'));
    },
    expected: ['live'],
  },
  {
    name: 'handleEvent is looked up at each dispatch',
    act(et, log) {
      const obj = {};
      et.addEventListener('x', obj);
      et.dispatchEvent(new Event('x'));
      obj.handleEvent = () => log.push('late');
      et.dispatchEvent(new Event('x'));
    },
    expected: ['late'],
  },
];

for (const { name, act, expected } of cases) {
  const et = new EventTarget();
  const log = [];
  act(et, log);
  assert.deepStrictEqual(log, expected, name);
}

// dispatchEvent's result follows preventDefault on cancelable events only.
for (const [cancelable, prevent, result] of [
  [true, true, false],
  [true, false, true],
  [false, true, true],
]) {
  const et = new EventTarget();
  et.addEventListener('x', (e) => { if (prevent) e.preventDefault(); });
  const ev = new Event('x', { cancelable });
  assert.strictEqual(et.dispatchEvent(ev), result);
  assert.strictEqual(ev.defaultPrevented, !result);
  assert.strictEqual(ev.returnValue, result);
}

// Event state before, during and after dispatch.
{
  const ev = new Event('foo', { bubbles: true, composed: true });
  assert.strictEqual(ev.type, 'foo');
  assert.strictEqual(ev.bubbles, true);
  assert.strictEqual(ev.composed, true);
  assert.strictEqual(ev.cancelable, false);
  assert.strictEqual(ev.isTrusted, false);
  assert.strictEqual(ev.eventPhase, Event.NONE);
  assert.deepStrictEqual(ev.composedPath(), []);
  assert.strictEqual(typeof ev.timeStamp, 'number');
  const et = new EventTarget();
  et.addEventListener('foo', (e) => {
    assert.strictEqual(e.eventPhase, Event.AT_TARGET);
    assert.deepStrictEqual(e.composedPath(), [et]);
    assert.strictEqual(e.currentTarget, et);
    // Dispatching the same event again while it is in flight is refused.
    assert.throws(() => et.dispatchEvent(e), { code: 'ERR_EVENT_RECURSION' });
  });
  et.dispatchEvent(ev);
  assert.strictEqual(ev.target, et);
  ev.cancelBubble = true;
  assert.strictEqual(ev.cancelBubble, true);
  // Trust comes only from the internal option; the getter cannot be
  // replaced.
  assert.strictEqual(new Event('t', { [kTrustEvent]: true }).isTrusted, true);
  assert.throws(() => Object.defineProperty(ev, 'isTrusted', { value: true }),
                TypeError);
  assert.strictEqual(Object.prototype.toString.call(ev), '[object Event]');
}

// CustomEvent carries its detail.
{
  assert.strictEqual(new CustomEvent('c', { detail: { a: 1 } }).detail.a, 1);
  assert.strictEqual(new CustomEvent('c').detail, null);
  assert.ok(new CustomEvent('c') instanceof Event);
}

// Argument and receiver checks.
{
  const et = new EventTarget();
  const checks = [
    [() => new Event(), 'ERR_MISSING_ARGS'],
    [() => et.addEventListener('x'), 'ERR_MISSING_ARGS'],
    [() => et.addEventListener('x', 1), 'ERR_INVALID_ARG_TYPE'],
    [() => et.dispatchEvent({ type: 'x' }), 'ERR_INVALID_ARG_TYPE'],
    [() => EventTarget.prototype.dispatchEvent.call({}, new Event('x')), 'ERR_INVALID_THIS'],
    [() => Object.getOwnPropertyDescriptor(Event.prototype, 'type').get.call({}), 'ERR_INVALID_THIS'],
  ];
  for (const [fn, code] of checks) assert.throws(fn, { code });
  // A null listener is ignored.
  et.addEventListener('x', null);
  et.removeEventListener('x', null);
}

// A throwing listener does not stop the others; its error is reported as
// uncaught afterwards.
{
  const et = new EventTarget();
  const log = [];
  const err = new Error('from listener');
  et.addEventListener('x', () => { throw err; });
  et.addEventListener('x', () => log.push('second'));
  let caught;
  process.once('uncaughtException', (e) => { caught = e; });
  et.dispatchEvent(new Event('x'));
  assert.deepStrictEqual(log, ['second']);
  setImmediate(() => assert.strictEqual(caught, err));
}

// The emitter-style target: on/emit pass the plain value; addEventListener
// gets an event whose detail is it.
{
  const t = new VornEventTarget();
  const log = [];
  t.on('m', (v) => log.push(['on', v]));
  t.once('m', (v) => log.push(['once', v]));
  t.addEventListener('m', (e) => log.push(['et', e.detail]));
  assert.strictEqual(t.listenerCount('m'), 3);
  assert.strictEqual(t.emit('m', 7), true);
  t.emit('m', 8);
  assert.deepStrictEqual(log, [
    ['on', 7], ['once', 7], ['et', 7], ['on', 8], ['et', 8],
  ]);
  assert.deepStrictEqual(t.eventNames(), ['m']);
  // A type whose last listener was a once listener is gone.
  t.once('gone', () => {});
  t.emit('gone');
  assert.deepStrictEqual(t.eventNames(), ['m']);
  t.removeAllListeners('m');
  assert.strictEqual(t.emit('m', 9), false);
  assert.throws(() => t.emit(1), { code: 'ERR_INVALID_ARG_TYPE' });
}

// on<event> attributes keep their place among the listeners when replaced.
{
  class Target extends EventTarget {}
  defineEventHandler(Target.prototype, 'ping');
  const t = new Target();
  const log = [];
  assert.strictEqual(t.onping, null);
  t.onping = () => log.push('first');
  t.addEventListener('ping', () => log.push('listener'));
  const second = () => log.push('second');
  t.onping = second;
  assert.strictEqual(t.onping, second);
  t.dispatchEvent(new Event('ping'));
  t.onping = null;
  t.dispatchEvent(new Event('ping'));
  assert.deepStrictEqual(log, ['second', 'listener', 'listener']);
}

// EventEmitterMixin: the base class's constructor and methods plus the
// emitter's.
{
  class Base {
    constructor(v) { this.v = v; }
    get double() { return this.v * 2; }
  }
  const Mixed = EventEmitterMixin(Base);
  const m = new Mixed(21);
  let got;
  m.on('x', (a) => { got = a; });
  assert.strictEqual(m.emit('x', m.double), true);
  assert.strictEqual(got, 42);
  assert.ok(m instanceof Base);
  assert.strictEqual(m.listenerCount('x'), 1);
}
