// Flags: --expose-internals
'use strict';
// The Signal handle as scripts see it: start results, close callbacks, ref
// state, and the close callback found under handle_onclose.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { Signal } = internalBinding('signal_wrap');
const { handle_onclose } = internalBinding('symbols');
const { signals } = internalBinding('constants').os;

// libuv runs close callbacks after the check phase: look one turn later.
const afterClose = (fn) => setImmediate(() => setImmediate(fn));

// start answers 0 or a negative libuv error, never throws.
for (const [signum, ok] of [
  [signals.SIGUSR2, true],
  [signals.SIGHUP, true],
  [0, false],
  [99999, false],
]) {
  const s = new Signal();
  const r = s.start(signum);
  assert.strictEqual(typeof r, 'number');
  assert.strictEqual(r === 0, ok, `start(${signum}) = ${r}`);
  assert.strictEqual(s.stop(), 0);
  s.close();
}

// ref/unref flip hasRef while the handle lives; only a referenced handle
// is listed as active.
{
  const signalWraps = () => process.getActiveResourcesInfo()
    .filter((name) => name === 'SignalWrap').length;
  const others = signalWraps();
  const s = new Signal();
  const listed = () => [
    process._getActiveHandles().includes(s),
    signalWraps() - others,
  ];
  assert.strictEqual(s.hasRef(), true);
  assert.deepStrictEqual(listed(), [true, 1]);
  s.unref();
  assert.strictEqual(s.hasRef(), false);
  assert.deepStrictEqual(listed(), [false, 0]);
  s.ref();
  assert.strictEqual(s.hasRef(), true);
  s.unref();

  // Only the first close's callback runs, once; hasRef still answers while
  // closing, and nothing is left to answer afterwards.
  const calls = [];
  s.close(function() { calls.push(['first', this === s]); });
  s.close(() => calls.push(['second']));
  assert.strictEqual(s.hasRef(), false);
  afterClose(() => {
    assert.deepStrictEqual(calls, [['first', true]]);
    assert.strictEqual(s.hasRef(), undefined);
    s.ref();
    s.unref();
    assert.strictEqual(s.hasRef(), undefined);
  });
}

// Without a callback, a function under handle_onclose on the prototype runs
// with the handle as receiver.
{
  class Watched extends Signal {}
  let receiver;
  Watched.prototype[handle_onclose] = function() { receiver = this; };
  const w = new Watched();
  w.unref();
  w.close();
  afterClose(() => assert.strictEqual(receiver, w));
}

// Each delivery reaches onsignal once, with the number.
{
  const s = new Signal();
  const seen = [];
  s.onsignal = (signum) => {
    seen.push(signum);
    if (seen.length === 2) s.close();
    else process.kill(process.pid, 'SIGUSR2');
  };
  assert.strictEqual(s.start(signals.SIGUSR2), 0);
  process.kill(process.pid, 'SIGUSR2');
  process.on('exit', () => {
    assert.deepStrictEqual(seen, [signals.SIGUSR2, signals.SIGUSR2]);
  });
}
