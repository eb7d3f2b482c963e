'use strict';

// Methods called on objects the runtime did not make answer ERR_INVALID_THIS
// or ERR_INVALID_ARG_TYPE; nothing reaches a native check.

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { AsyncLocalStorage, AsyncResource } = require('async_hooks');
const { mustCall, tempTree } = require('../common');

const { root, write } = tempTree('hostile-forged-');
const file = write('f', 'x');

const invalidThis = (type) => ({ code: 'ERR_INVALID_THIS', message: `Value of "this" must be of type ${type}` });

// Async-context receivers.
assert.throws(() => AsyncResource.prototype.runInAsyncScope.call({}, () => {}), invalidThis('AsyncResource'));
for (const forged of [{}, Object.create(AsyncLocalStorage.prototype)]) {
  assert.throws(() => AsyncLocalStorage.prototype._enable.call(forged), invalidThis('AsyncLocalStorage'));
  assert.throws(() => AsyncLocalStorage.prototype.run.call(forged, 1, assert.fail), invalidThis('AsyncLocalStorage'));
}
const storage = new AsyncLocalStorage();
storage.run(7, () => setImmediate(mustCall(() => assert.strictEqual(storage.getStore(), 7))));

// FileHandle methods on an object that only inherits the prototype.
fs.promises.open(file).then(mustCall(async (handle) => {
  const proto = Object.getPrototypeOf(handle);
  await handle.close();
  const forged = Object.create(proto);
  for (const name of Object.getOwnPropertyNames(proto)) {
    if (name === 'constructor' || name === 'fd') continue;
    const method = proto[name];
    let result;
    try {
      result = method.call(forged);
    } catch (err) {
      assert.deepStrictEqual({ code: err.code, message: err.message }, invalidThis('FileHandle'), name);
      continue;
    }
    await assert.rejects(result, invalidThis('FileHandle'), name);
  }
}));

// Stream methods with request objects the binding did not make.
const server = net.createServer((socket) => socket.end()).listen(0, mustCall(() => {
  const socket = net.connect(server.address().port, mustCall(() => {
    const handle = socket._handle;
    for (const req of [{}, null, 1, handle, Object.create(null)]) {
      for (const [method, arg] of [['shutdown'], ['writeBuffer', Buffer.from('x')],
                                   ['writeUtf8String', 'x'], ['writev', []]]) {
        assert.throws(() => handle[method](req, arg), { code: 'ERR_INVALID_ARG_TYPE' }, method);
      }
    }
    socket.destroy();
    server.close();
  }));
}));

// A second connect while a pipe connect is pending: refused, nothing kept
// alive (the test would not end otherwise).
const pipePath = path.join(root, 'p.sock');
const pipeServer = net.createServer((c) => {
  c.on('error', () => {});
  c.end();
}).listen(pipePath, mustCall(() => {
  const client = net.connect(pipePath);
  client.connect(pipePath);
  client.on('error', mustCall((err) => assert.strictEqual(err.code, 'EALREADY')));
  client.on('close', mustCall(() => pipeServer.close()));
}));

// A connect of the other kind while one is under way: refused, no abort.
const unused = path.join(root, 'unused.sock');
for (const [first, second] of [[[1, '127.0.0.1'], [unused]], [[unused], [1, '127.0.0.1']]]) {
  const socket = net.connect(...first);
  socket.on('error', mustCall((err) => assert.strictEqual(err.code, 'EALREADY')));
  socket.connect(...second);
}

// Stream methods on objects the stream constructors never set up, and a
// pipe into something that is no stream.
const stream = require('stream');
assert.throws(() => stream.Readable.prototype.read.call({}), invalidThis('Readable'));
assert.throws(() => stream.Readable.prototype.pipe.call({}, process.stdout), invalidThis('Readable'));
assert.throws(() => stream.Writable.prototype.write.call({}, 'x'), invalidThis('Writable'));
for (const dest of [{}, null, 1, { write() {} }])
  assert.throws(() => new stream.Readable().pipe(dest), { code: 'ERR_INVALID_ARG_TYPE' });
