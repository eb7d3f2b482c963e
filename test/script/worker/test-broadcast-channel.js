'use strict';
// BroadcastChannel across threads and within one, and its errors.
const common = require('../common');
const assert = require('assert');
const { Worker, BroadcastChannel } = require('worker_threads');

const main = new BroadcastChannel('vorn-test');
const seen = [];
main.onmessage = common.mustCall((event) => {
  seen.push(event.data);
  if (seen.length === 2) {
    assert.deepStrictEqual(seen.sort(), ['from 1', 'from 2']);
    main.postMessage('bye');
  }
}, 2);

// Each worker joins the group by name, posts, and leaves on "bye".
for (const n of [1, 2]) {
  const w = new Worker(`
    const bc = new BroadcastChannel('vorn-test');
    bc.onmessage = (e) => { if (e.data === 'bye') bc.close(); };
    require('worker_threads').parentPort.once('message', () => bc.postMessage('from ${n}'));
    require('worker_threads').parentPort.postMessage('ready');`, { eval: true });
  w.once('message', () => w.postMessage('go'));
  w.on('exit', common.mustCall((code) => {
    assert.strictEqual(code, 0);
    if (--pending === 0) main.close();
  }));
}
let pending = 2;

// Alone in a group: nothing delivered, no error.
{
  const alone = new BroadcastChannel('vorn-alone');
  alone.postMessage('nobody');
  alone.close();
  alone.close();
  assert.throws(() => alone.postMessage('x'), {
    name: 'Error', message: 'BroadcastChannel is closed.',
  });
}

// Three members and a moved buffer: cannot go to several destinations.
{
  const a = new BroadcastChannel('vorn-three');
  const b = new BroadcastChannel('vorn-three');
  const c = new BroadcastChannel('vorn-three');
  assert.throws(() => a.postMessage(new MessageChannel().port1), {
    message: /Object that needs transfer was found in message but not listed in transferList/,
  });
  assert.throws(() => BroadcastChannel(), TypeError);
  assert.throws(() => new BroadcastChannel(), { code: 'ERR_MISSING_ARGS' });
  assert.throws(() => a.postMessage(), { code: 'ERR_MISSING_ARGS' });
  assert.throws(() => BroadcastChannel.prototype.postMessage.call({}, 1), { code: 'ERR_INVALID_THIS' });
  assert.strictEqual(a.name, 'vorn-three');
  a.close(); b.close(); c.close();
}
