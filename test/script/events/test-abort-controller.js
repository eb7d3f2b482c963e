'use strict';
// AbortController and AbortSignal.

const assert = require('assert');

// abort() fires 'abort' once, with the first reason kept.
{
  const ac = new AbortController();
  const { signal } = ac;
  const log = [];
  signal.onabort = (e) => log.push(['onabort', e.type, e.isTrusted]);
  signal.addEventListener('abort', (e) => log.push(['listener', e.target === signal]));
  assert.strictEqual(signal.aborted, false);
  assert.strictEqual(signal.reason, undefined);
  signal.throwIfAborted();
  ac.abort('first');
  ac.abort('second');
  assert.strictEqual(signal.aborted, true);
  assert.strictEqual(signal.reason, 'first');
  assert.deepStrictEqual(log, [['onabort', 'abort', true], ['listener', true]]);
  assert.throws(() => signal.throwIfAborted(), (e) => e === 'first');
  assert.strictEqual(ac.signal, signal);
}

// Default reasons are DOMExceptions named by their cause.
for (const [make, name, message] of [
  [() => { const ac = new AbortController(); ac.abort(); return ac.signal; },
   'AbortError', 'This operation was aborted'],
  [() => AbortSignal.abort(), 'AbortError', 'This operation was aborted'],
]) {
  const signal = make();
  assert.strictEqual(signal.aborted, true);
  assert.strictEqual(signal.reason.name, name);
  assert.strictEqual(signal.reason.message, message);
}
assert.strictEqual(AbortSignal.abort(42).reason, 42);

// AbortSignal.timeout aborts with a TimeoutError, without keeping the
// process alive by itself.
{
  const signal = AbortSignal.timeout(5);
  const keepAlive = setTimeout(() => {}, 1000);
  let fired = false;
  process.on('exit', () => assert.ok(fired, 'timeout signal fired'));
  signal.addEventListener('abort', () => {
    fired = true;
    assert.strictEqual(signal.reason.name, 'TimeoutError');
    assert.strictEqual(signal.reason.message,
                       'The operation was aborted due to timeout');
    clearTimeout(keepAlive);
  });
  // Nothing waits on this one; the process must still exit.
  AbortSignal.timeout(60 * 60 * 1000);
}

// Construction and receiver checks.
{
  const checks = [
    [() => new AbortSignal(), 'ERR_ILLEGAL_CONSTRUCTOR'],
    [() => Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted').get.call({}), 'ERR_INVALID_THIS'],
    [() => AbortController.prototype.abort.call({}), 'ERR_INVALID_THIS'],
    [() => AbortSignal.timeout(-1), 'ERR_OUT_OF_RANGE'],
    [() => AbortSignal.timeout('1'), 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [fn, code] of checks) assert.throws(fn, { code });
  assert.ok(new AbortController().signal instanceof EventTarget);
  assert.strictEqual(Object.prototype.toString.call(new AbortController()),
                     '[object AbortController]');
  assert.strictEqual(Object.prototype.toString.call(AbortSignal.abort()),
                     '[object AbortSignal]');
}
