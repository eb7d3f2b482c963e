// Flags: --expose-internals
'use strict';
// A watcher that cannot start (the native side refuses SIGPROF with EBUSY
// while the debugging server listens) is reported to the caller and leaves
// no listener behind.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { Signal } = internalBinding('signal_wrap');
const uv = internalBinding('uv');

const realStart = Signal.prototype.start;
for (const [signal, result, code] of [
  ['SIGPROF', uv.UV_EBUSY, 'EBUSY'],
  ['SIGUSR2', uv.UV_EINVAL, 'EINVAL'],
]) {
  Signal.prototype.start = function() { return result; };
  assert.throws(() => process.on(signal, () => {}),
                { code, syscall: 'uv_signal_start' });
  assert.strictEqual(process.listenerCount(signal), 0);
}
Signal.prototype.start = realStart;

// Once the watcher can start, the same signal is listened to normally.
process.once('SIGPROF', (name) => assert.strictEqual(name, 'SIGPROF'));
process.kill(process.pid, 'SIGPROF');
setTimeout(() => assert.strictEqual(process.listenerCount('SIGPROF'), 0), 50);
