'use strict';
// Message ports within one thread: start and stop, close reaching the twin,
// synchronous receive, moving to a vm context, transfer with a queue, and
// the argument checks of postMessage.
const common = require('../common');
const assert = require('assert');
const vm = require('vm');
const {
  MessageChannel, MessagePort, receiveMessageOnPort, moveMessagePortToContext,
} = require('worker_threads');

// Queued before start: nothing until a listener, then all in order.
{
  const { port1, port2 } = new MessageChannel();
  for (let i = 0; i < 2500; i++) port1.postMessage(i);
  const seen = [];
  setTimeout(common.mustCall(() => {
    assert.strictEqual(seen.length, 0);
    port2.on('message', (m) => {
      seen.push(m);
      if (seen.length === 2500) {
        assert.deepStrictEqual(seen, Array.from({ length: 2500 }, (_, i) => i));
        port2.close();
      }
    });
  }), 10);
  port1.on('close', common.mustCall());
  port2.on('close', common.mustCall());
}

// Synchronous receive from a port never started, one message at a time.
{
  const { port1, port2 } = new MessageChannel();
  port1.postMessage({ a: 1 });
  port1.postMessage('b');
  assert.deepStrictEqual(receiveMessageOnPort(port2), { message: { a: 1 } });
  assert.deepStrictEqual(receiveMessageOnPort(port2), { message: 'b' });
  assert.strictEqual(receiveMessageOnPort(port2), undefined);
  port1.close();
  assert.throws(() => receiveMessageOnPort({}), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: 'The "port" argument must be a MessagePort instance',
  });
}

// A throwing handler does not lose the messages after it.
{
  const { port1, port2 } = new MessageChannel();
  const seen = [];
  process.once('uncaughtException', common.mustCall((err) => assert.strictEqual(err.message, 'first')));
  port2.on('message', (m) => {
    seen.push(m);
    if (m === 0) throw new Error('first');
    if (m === 2) {
      assert.deepStrictEqual(seen, [0, 1, 2]);
      port2.close();
    }
  });
  for (let i = 0; i < 3; i++) port1.postMessage(i);
}

// A transferred port keeps its queue, in order, before later messages.
{
  const a = new MessageChannel();
  const b = new MessageChannel();
  b.port1.postMessage('queued 1');
  b.port1.postMessage('queued 2');
  // onmessage handlers get a MessageEvent carrying the ports.
  a.port2.onmessage = common.mustCall((event) => {
    assert.strictEqual(event.data, 'here');
    assert.strictEqual(event.ports.length, 1);
    const [port] = event.ports;
    assert(port instanceof MessagePort);
    const got = [];
    port.on('message', (m) => {
      got.push(m);
      if (got.length === 3) {
        assert.deepStrictEqual(got, ['queued 1', 'queued 2', 'later']);
        port.close();
        a.port1.close();
      }
    });
    b.port1.postMessage('later');
  });
  a.port1.postMessage('here', [b.port2]);
}

// Moving a port into a vm context; the old object is left without data.
{
  const { port1, port2 } = new MessageChannel();
  const context = vm.createContext({});
  const moved = moveMessagePortToContext(port2, context);
  assert.strictEqual(port1.postMessage('x'), true);
  context.port = moved;
  vm.runInContext('port.onmessage = (e) => { globalThis.got = e.data; port.close(); }', context);
  moved.start();
  setTimeout(common.mustCall(() => assert.strictEqual(context.got, 'x')), 50);
  assert.throws(() => moveMessagePortToContext(port2, {}), { message: 'Invalid context argument' });
  assert.throws(() => moveMessagePortToContext({}, context),
                { message: 'The "port" argument must be a MessagePort instance' });
}

// Argument checks of postMessage and the transfer-list rules.
{
  const { port1, port2 } = new MessageChannel();
  assert.throws(() => port1.postMessage(), {
    code: 'ERR_MISSING_ARGS', message: 'Not enough arguments to MessagePort.postMessage',
  });
  assert.throws(() => port1.postMessage(1, 5), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'Optional transferList argument must be an iterable',
  });
  assert.throws(() => port1.postMessage(1, { transfer: 5 }), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'Optional options.transfer argument must be an iterable',
  });
  assert.throws(() => port1.postMessage(1, [port1]), {
    name: 'DataCloneError', message: 'Transfer list contains source port',
  });
  const ab = new ArrayBuffer(1);
  port1.postMessage(ab, new Set([ab]));
  assert.strictEqual(ab.byteLength, 0);
  assert.strictEqual(receiveMessageOnPort(port2).message.byteLength, 1);
  port1.postMessage(1, new Set());
  port1.postMessage(1, null);
  port1.postMessage(1, {});
  for (let i = 0; i < 3; i++) assert.strictEqual(receiveMessageOnPort(port2).message, 1);

  // The Buffer pool is copied, never moved.
  const pooled = Buffer.from('abc');
  port1.postMessage(pooled, [pooled.buffer]);
  assert.strictEqual(pooled.toString(), 'abc');
  assert.strictEqual(Buffer.from(receiveMessageOnPort(port2).message).toString(), 'abc');

  port2.close();
  // Closed (the twin closes when it reads the close message): errors are
  // still thrown, otherwise nothing is sent.
  port1.once('close', common.mustCall(() => {
    assert.throws(() => port1.postMessage(() => {}), { name: 'DataCloneError' });
    assert.strictEqual(port1.postMessage(1), undefined);
    const closedPort = new MessageChannel().port1;
    closedPort.close();
    assert.throws(() => new MessageChannel().port1.postMessage(null, [closedPort]), {
      name: 'DataCloneError', message: 'MessagePort in transfer list is already detached',
    });
  }));
  assert.throws(() => new MessagePort(), { code: 'ERR_CONSTRUCT_CALL_INVALID' });
  assert.throws(() => MessageChannel(), { code: 'ERR_CONSTRUCT_CALL_REQUIRED' });
}
