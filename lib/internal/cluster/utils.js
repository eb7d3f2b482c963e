'use strict';

// The request/reply layer of cluster messages: each request carries this
// process's next sequence number, and a reply that acknowledges it goes to
// the callback registered for that number.

const { ReflectApply, SafeMap } = primordials;

const callbacks = new SafeMap();
let seq = 0;

function sendHelper(proc, message, handle, cb) {
  if (!proc.connected) return false;

  message = { cmd: 'VORN_CLUSTER', ...message, seq };

  if (typeof cb === 'function') callbacks.set(seq, cb);

  seq += 1;
  return proc.send(message, handle);
}

// The handler for cluster messages, wrapped so that replies reach their
// callbacks and only this module's messages reach it.
function internal(worker, cb) {
  return function onInternalMessage(message, handle) {
    if (message.cmd !== 'VORN_CLUSTER') return;

    let fn = cb;

    if (message.ack !== undefined) {
      const callback = callbacks.get(message.ack);
      if (callback !== undefined) {
        fn = callback;
        callbacks.delete(message.ack);
      }
    }

    ReflectApply(fn, worker, [message, handle]);
  };
}

module.exports = { sendHelper, internal };
