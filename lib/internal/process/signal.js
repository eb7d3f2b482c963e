'use strict';

const {
  FunctionPrototypeBind,
  SafeMap,
} = primordials;

const {
  errnoException,
} = require('internal/errors');

let Signal;
let signals;
const signalWraps = new SafeMap();

function isSignal(event) {
  if (typeof event !== 'string') return false;
  signals ??= internalBinding('constants').os.signals;
  return signals[event] !== undefined;
}

// The first listener of a signal starts a watcher; it never keeps the loop
// alive by itself.
function startListeningIfSignal(type) {
  if (isSignal(type) && !signalWraps.has(type)) {
    if (Signal === undefined)
      Signal = internalBinding('signal_wrap').Signal;
    const wrap = new Signal();

    wrap.unref();

    wrap.onsignal = FunctionPrototypeBind(process.emit, process, type, type);

    const signum = signals[type];
    const err = wrap.start(signum);
    if (err) {
      wrap.close();
      throw errnoException(err, 'uv_signal_start');
    }

    signalWraps.set(type, wrap);
  }
}

function stopListeningIfSignal(type) {
  const wrap = signalWraps.get(type);
  if (wrap !== undefined && process.listenerCount(type) === 0) {
    wrap.close();
    signalWraps.delete(type);
  }
}

module.exports = {
  startListeningIfSignal,
  stopListeningIfSignal,
};
