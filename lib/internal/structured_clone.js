'use strict';

// structuredClone(): one post over a channel of this realm's own, read back
// at once.

const {
  codes: { ERR_MISSING_ARGS },
} = require('internal/errors');

const {
  MessageChannel,
  receiveMessageOnPort,
} = internalBinding('messaging');

let channel;
function structuredClone(value, options = undefined) {
  if (arguments.length === 0) {
    throw new ERR_MISSING_ARGS('value');
  }

  if (channel === undefined) {
    channel = new MessageChannel();
    channel.port1.unref();
    channel.port2.unref();
  }
  channel.port1.postMessage(value, options?.transfer);
  return receiveMessageOnPort(channel.port2);
}

module.exports = {
  structuredClone,
};
