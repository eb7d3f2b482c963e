// Flags: --expose-internals --no-warnings
'use strict';
// Script transferables: the clone and transfer methods, nested objects, the
// factory, and posts that fail.
const common = require('../common');
const assert = require('assert');
const {
  JSTransferable, kClone, kTransfer, kTransferList, kDeserialize,
} = require('internal/worker/js_transferable');
const { F } = require('internal/test/transfer');
const { MessageChannel, receiveMessageOnPort } = require('worker_threads');

// A clone made through the factory and the deserialize method.
{
  const copy = structuredClone(new F(7));
  assert(copy instanceof F);
  assert.strictEqual(copy.b, 7);
  const pair = structuredClone([new F(1), new F(2)]);
  assert.deepStrictEqual(pair.map((f) => f.b), [1, 2]);
}

class MoveOnly extends JSTransferable {
  [kTransfer]() {
    return { data: { moved: true }, deserializeInfo: 'internal/test/transfer:F' };
  }
}
class DescribesNothing extends JSTransferable {
  [kTransfer]() { return undefined; }
}
class ThrowingGetter extends JSTransferable {
  get [kClone]() { throw new Error('from the getter'); }
}
class WithNested extends JSTransferable {
  constructor(port) { super(); this.port = port; }
  [kTransferList]() { return [this.port, 'not native', 5]; }
  [kTransfer]() {
    return { data: { port: this.port }, deserializeInfo: 'internal/test/transfer:F' };
  }
}
class BadInfo extends JSTransferable {
  [kClone]() { return { data: 1, deserializeInfo: 'internal/test/transfer:E' }; }
}

const { port1, port2 } = new MessageChannel();

// Only a transfer method: it must be listed.
assert.throws(() => port1.postMessage(new MoveOnly()), {
  code: 'ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST',
  message: 'Object that needs transfer was found in message but not listed in transferList',
});
{
  const m = new MoveOnly();
  port1.postMessage(m, [m]);
  const got = receiveMessageOnPort(port2).message;
  assert(got instanceof F);
}

// Listed twice.
{
  const m = new MoveOnly();
  assert.throws(() => port1.postMessage(m, [m, m]), {
    name: 'DataCloneError', message: 'Transfer list contains duplicate MoveOnly',
  });
}

// Nothing described: the post throws instead of looking sent, and the
// listed buffer stays with the sender.
{
  const d = new DescribesNothing();
  const ab = new ArrayBuffer(8);
  assert.throws(() => port1.postMessage({ d, ab }, [d, ab]), { name: 'DataCloneError' });
  assert.strictEqual(ab.byteLength, 8);
  assert.strictEqual(receiveMessageOnPort(port2), undefined);
}

// A throwing getter of the clone symbol: asking whether the method exists
// does not call it, so the object counts as cloneable and the getter's own
// error ends the post when the method is read.
assert.throws(() => port1.postMessage(new ThrowingGetter()), { message: 'from the getter' });

// Nested objects move along; plain values in the list are ignored.
{
  const inner = new MessageChannel();
  const w = new WithNested(inner.port1);
  port1.postMessage(w, [w]);
  const got = receiveMessageOnPort(port2).message;
  assert(got instanceof F);
  inner.port2.close();
}

// A deserializeInfo naming no suitable class fails on the receiving side.
port2.on('messageerror', common.mustCall((err) => {
  assert.strictEqual(err.message, 'Unknown deserialize spec internal/test/transfer:E');
  port2.close();
}));
port2.on('message', common.mustNotCall());
port1.postMessage(new BadInfo());

assert.strictEqual(typeof kDeserialize, 'symbol');
