'use strict';
// Posting a port over the channel whose other end it is loses the channel:
// nothing is delivered and a warning says so.
const common = require('../common');
const assert = require('assert');
const { MessageChannel, receiveMessageOnPort } = require('worker_threads');

process.on('warning', common.mustCall((warning) => {
  assert.strictEqual(warning.message,
                     'The target port was posted to itself, and the communication channel was lost');
}));
const { port1, port2 } = new MessageChannel();
assert.strictEqual(port1.postMessage(port2, [port2]), true);
assert.strictEqual(receiveMessageOnPort(port2), undefined);
port1.close();
