// Flags: --expose-internals
'use strict';
// setStreamTimeout: an unreferenced idle timer that calls _onTimeout, its
// argument checks, and setTimeout(0, fn) taking the timer and fn away.

const assert = require('assert');
const { Duplex } = require('stream');
const { mustCall, mustNotCall } = require('../common.js');
const {
  setStreamTimeout, kSession, kUpdateTimer,
} = require('internal/stream_base_commons');
const { kTimeout } = require('internal/timers');

function makeStream(onTimeout = mustNotCall('_onTimeout')) {
  const s = new Duplex({ read() {}, write(c, e, cb) { cb(); } });
  s.setTimeout = setStreamTimeout;
  s._onTimeout = onTimeout;
  return s;
}

// A timer fires once, through _onTimeout with the stream as `this`. The
// idle timers hold no reference: this one keeps the loop alive meanwhile.
setTimeout(() => {}, 100);
{
  const s = makeStream(mustCall(function() {
    assert.strictEqual(this, s);
    this.emit('timeout');
  }));
  const onTimeout = mustCall();
  assert.strictEqual(s.setTimeout(5, onTimeout), s);
  assert.strictEqual(s.timeout, 5);
  assert.strictEqual(s.listenerCount('timeout'), 1);
}

// setTimeout(0, fn) clears the timer and removes fn.
{
  const s = makeStream();
  const fn = mustNotCall('timeout listener');
  s.setTimeout(5, fn);
  s.setTimeout(0, fn);
  assert.strictEqual(s.listenerCount('timeout'), 0);
  assert.strictEqual(s.timeout, 0);
  assert.strictEqual(s[kTimeout]._destroyed, true);
}

// Re-arming replaces the old timer instead of adding one.
{
  const s = makeStream(mustCall());
  s.setTimeout(1000);
  const old = s[kTimeout];
  s.setTimeout(5);
  assert.notStrictEqual(s[kTimeout], old);
  assert.strictEqual(old._destroyed, true);
}

// Invalid arguments: [msecs, callback, error code].
const invalid = [
  ['10', undefined, 'ERR_INVALID_ARG_TYPE'],
  [-1, undefined, 'ERR_OUT_OF_RANGE'],
  [Infinity, undefined, 'ERR_OUT_OF_RANGE'],
  [NaN, undefined, 'ERR_OUT_OF_RANGE'],
  [10, 'not a function', 'ERR_INVALID_ARG_TYPE'],
  [0, 42, 'ERR_INVALID_ARG_TYPE'],
];
for (const [msecs, callback, code] of invalid) {
  const s = makeStream();
  assert.throws(() => s.setTimeout(msecs, callback), { code },
                `${String(msecs)} ${callback}`);
  s.setTimeout(0);
}

// An HTTP/2 session behind the stream gets its own timer refreshed.
{
  const s = makeStream(mustCall());
  s[kSession] = { [kUpdateTimer]: mustCall() };
  s.setTimeout(5);
}

// A destroyed stream is returned unchanged.
{
  const s = makeStream();
  s.destroy();
  assert.strictEqual(s.setTimeout(5, mustNotCall()), s);
  assert.strictEqual(s.timeout, undefined);
  assert.strictEqual(s[kTimeout], undefined);
}

// The timer never keeps the process alive: this one would fire long after
// everything else is done.
makeStream().setTimeout(1e6);
