'use strict';
// Flags: --test-udp-no-try-send
// Every send is queued: the handle returns 0, and the request hears of the
// completion only when it asked to.

const assert = require('assert');
const dgram = require('dgram');
const { mustCall, mustNotCall } = require('../common.js');

const { UDP, SendWrap } = process.binding('udp_wrap');

const receiver = dgram.createSocket('udp4');
receiver.bind(0, '127.0.0.1', mustCall(() => {
  const { port } = receiver.address();
  const u = new UDP();
  const quiet = new SendWrap();
  quiet.oncomplete = mustNotCall();
  assert.strictEqual(u.send(quiet, [Buffer.from('one')], 1, port, '127.0.0.1', false), 0);
  const loud = new SendWrap();
  loud.oncomplete = mustCall((status, sent) => {
    assert.strictEqual(status, 0);
    assert.strictEqual(sent, 5);
    u.close();
  });
  assert.strictEqual(u.send(loud, [Buffer.from('tw'), Buffer.from('o!!')], 2, port, '127.0.0.1', true), 0);

  // Through the module: the callback gets the byte count once it went out.
  const s = dgram.createSocket('udp4');
  s.send('three', port, '127.0.0.1', mustCall((err, sent) => {
    assert.ifError(err);
    assert.strictEqual(sent, 5);
    s.close();
  }));
}));
const got = [];
receiver.on('message', mustCall((msg) => {
  got.push(msg.toString());
  if (got.length === 3) {
    assert.deepStrictEqual(got.sort(), ['one', 'three', 'two!!']);
    receiver.close();
  }
}, 3));
