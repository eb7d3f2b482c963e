'use strict';
// The promise forms of the timers.

const assert = require('assert');
const timersPromises = require('timers/promises');
const { setTimeout: delay, setImmediate: immediate, setInterval: every } =
  timersPromises;

async function main() {
  assert.strictEqual(require('timers').promises, timersPromises);

  assert.strictEqual(await delay(2, 'value'), 'value');
  assert.strictEqual(await delay(1), undefined);
  assert.strictEqual(await immediate('now'), 'now');

  // Option errors reject rather than throw.
  for (const [fn, options, code] of [
    [delay, 1, 'ERR_INVALID_ARG_TYPE'],
    [delay, { signal: {} }, 'ERR_INVALID_ARG_TYPE'],
    [delay, { ref: 1 }, 'ERR_INVALID_ARG_TYPE'],
    [immediate, null, 'ERR_INVALID_ARG_TYPE'],
    [immediate, { ref: 'no' }, 'ERR_INVALID_ARG_TYPE'],
  ]) {
    const args = fn === delay ? [1, undefined, options] : [undefined, options];
    await assert.rejects(fn(...args), { code });
  }

  // Aborting: before the call, and while waiting.
  for (const fn of [delay, immediate]) {
    const args = fn === delay ? [1000, 'x'] : ['x'];
    await assert.rejects(fn(...args, { signal: AbortSignal.abort('early') }),
                         { name: 'AbortError', cause: 'early' });
    const ac = new AbortController();
    const p = fn(...args, { signal: ac.signal });
    ac.abort('late');
    await assert.rejects(p, { name: 'AbortError', cause: 'late' });
  }

  // An aborted 1000 ms wait must not hold the process: the test would take
  // a second otherwise. Checked at exit below.
  const start = Date.now();

  // setInterval yields once per tick; breaking out clears the interval.
  {
    const got = [];
    for await (const v of every(2, 'tick')) {
      got.push(v);
      if (got.length === 3) break;
    }
    assert.deepStrictEqual(got, ['tick', 'tick', 'tick']);
  }

  // setInterval with a signal: aborting ends the iteration with an
  // AbortError.
  {
    const ac = new AbortController();
    const it = every(1, 'v', { signal: ac.signal });
    assert.deepStrictEqual(await it.next(), { value: 'v', done: false });
    ac.abort();
    await assert.rejects(it.next(), { name: 'AbortError' });
    await assert.rejects(every(1, 'v', { signal: AbortSignal.abort() }).next(),
                         { name: 'AbortError' });
    await assert.rejects(every(1, 'v', { ref: 0 }).next(),
                         { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // ref: false lets the process exit while waiting.
  delay(60 * 60 * 1000, undefined, { ref: false }).then(() => {
    assert.fail('unreferenced timer ran');
  });
  process.on('exit', () => assert.ok(Date.now() - start < 900));
}

main();
