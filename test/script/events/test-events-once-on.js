'use strict';
// events.once, events.on, getEventListeners and setMaxListeners over both
// emitters and event targets.

const assert = require('assert');
const EventEmitter = require('events');
const { once, on, getEventListeners, setMaxListeners } = EventEmitter;

async function main() {
  // once: resolves with the argument list; 'error' rejects; listeners are
  // cleaned up either way.
  {
    const ee = new EventEmitter();
    const p = once(ee, 'data');
    ee.emit('data', 1, 2);
    assert.deepStrictEqual(await p, [1, 2]);
    assert.strictEqual(ee.listenerCount('data'), 0);
    assert.strictEqual(ee.listenerCount('error'), 0);

    const p2 = once(ee, 'data');
    const err = new Error('failed');
    ee.emit('error', err);
    await assert.rejects(p2, (e) => e === err);
    assert.strictEqual(ee.listenerCount('data'), 0);

    // Waiting for 'error' itself resolves with it.
    const p3 = once(ee, 'error');
    ee.emit('error', err);
    assert.deepStrictEqual(await p3, [err]);
  }

  // once with a signal: an earlier abort rejects at once, a later one
  // rejects the wait and removes the listener.
  {
    const ee = new EventEmitter();
    await assert.rejects(once(ee, 'x', { signal: AbortSignal.abort('why') }),
                         { name: 'AbortError', cause: 'why' });
    const ac = new AbortController();
    const p = once(ee, 'x', { signal: ac.signal });
    ac.abort();
    await assert.rejects(p, { name: 'AbortError' });
    assert.strictEqual(ee.listenerCount('x'), 0);
    assert.strictEqual(ee.listenerCount('error'), 0);
    await assert.rejects(once(ee, 'x', { signal: 1 }),
                         { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // once over an EventTarget resolves with the event.
  {
    const et = new EventTarget();
    const p = once(et, 'ping');
    const ev = new Event('ping');
    et.dispatchEvent(ev);
    const [got] = await p;
    assert.strictEqual(got, ev);
    assert.deepStrictEqual(getEventListeners(et, 'ping'), []);
  }

  // on: events queued before next() are kept, in order; 'error' rejects
  // and ends the iteration.
  {
    const ee = new EventEmitter();
    const it = on(ee, 'v');
    ee.emit('v', 'a');
    ee.emit('v', 'b', 'c');
    assert.deepStrictEqual(await it.next(), { value: ['a'], done: false });
    assert.deepStrictEqual(await it.next(), { value: ['b', 'c'], done: false });
    const pending = it.next();
    ee.emit('v', 'd');
    assert.deepStrictEqual(await pending, { value: ['d'], done: false });
    const err = new Error('stop');
    ee.emit('error', err);
    await assert.rejects(it.next(), (e) => e === err);
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
    assert.strictEqual(ee.listenerCount('v'), 0);
    assert.strictEqual(ee.listenerCount('error'), 0);
  }

  // on with for-await and break: return() removes the listeners.
  {
    const ee = new EventEmitter();
    const got = [];
    setImmediate(() => { ee.emit('n', 1); ee.emit('n', 2); ee.emit('n', 3); });
    for await (const [n] of on(ee, 'n')) {
      got.push(n);
      if (n === 2) break;
    }
    assert.deepStrictEqual(got, [1, 2]);
    assert.strictEqual(ee.listenerCount('n'), 0);
  }

  // on with a signal: aborting rejects the pending next().
  {
    const ee = new EventEmitter();
    const ac = new AbortController();
    const it = on(ee, 'n', { signal: ac.signal });
    const p = it.next();
    ac.abort();
    await assert.rejects(p, { name: 'AbortError' });
    assert.throws(() => on(ee, 'n', { signal: AbortSignal.abort() }),
                  { name: 'AbortError' });
  }

  // getEventListeners over both kinds.
  {
    const f = () => {};
    const g = { handleEvent() {} };
    const ee = new EventEmitter();
    ee.on('a', f);
    ee.once('a', f);
    assert.deepStrictEqual(getEventListeners(ee, 'a'), [f, f]);
    const et = new EventTarget();
    et.addEventListener('a', f);
    et.addEventListener('a', g);
    assert.deepStrictEqual(getEventListeners(et, 'a'), [f, g]);
    assert.throws(() => getEventListeners({}, 'a'),
                  { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // setMaxListeners: per target, or the default for all.
  {
    const ee = new EventEmitter();
    const et = new EventTarget();
    setMaxListeners(1, ee, et);
    assert.strictEqual(ee.getMaxListeners(), 1);
    const before = EventEmitter.defaultMaxListeners;
    setMaxListeners(7);
    assert.strictEqual(EventEmitter.defaultMaxListeners, 7);
    assert.strictEqual(new EventEmitter().getMaxListeners(), 7);
    setMaxListeners(before);
    assert.throws(() => setMaxListeners(1, {}), { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => setMaxListeners(-1), { code: 'ERR_OUT_OF_RANGE' });
  }
}

main();
