'use strict';
// Flags: --expose-internals
// The resources native callback scopes put on the stack, as the native side
// reports them: the object of the callback while it runs, nothing left
// behind once it returned or threw, and the right one at each level.

const assert = require('assert');
const http = require('http');
const net = require('net');
const { internalBinding } = require('internal/test/binding');
const { mustCall } = require('../common');

const binding = internalBinding('async_wrap');
const { async_hook_fields, constants } = binding;

// What the native stack holds at each level now, top first, with the
// first empty level above it.
function nativeStack() {
  const depth = async_hook_fields[constants.kStackLength];
  const levels = [];
  for (let i = depth - 1; i >= 0; i--)
    levels.push(binding.executionAsyncResource(i));
  return { depth, levels, above: binding.executionAsyncResource(depth) };
}

// Reading through the public function would route later native callbacks
// through the script trampoline, which records resources in script instead.
assert.strictEqual(async_hook_fields[constants.kUsesExecutionAsyncResource], 0);

const cases = [];

// A socket's 'data' listener runs inside its handle's callback.
cases.push((next) => {
  const server = net.createServer((socket) => {
    let reads = 0;
    socket.on('data', () => {
      const { levels, above } = nativeStack();
      assert.strictEqual(levels[0], socket._handle);
      assert.strictEqual(above, undefined);
      if (++reads === 3) socket.end();
      else socket.write('more');
    });
  });
  server.listen(0, mustCall(() => {
    const client = net.connect(server.address().port, () => client.write('a'));
    client.on('data', () => client.write('b'));
    client.on('close', () => server.close(next));
  }));
});

// Each request of a kept-alive connection runs under its own connection's
// parser.
cases.push((next) => {
  const seen = new Map();
  let handled = 0;
  const server = http.createServer((req, res) => {
    handled++;
    const { levels, above } = nativeStack();
    assert.strictEqual(levels[0], req.socket.parser);
    assert.strictEqual(above, undefined);
    const port = req.socket.remotePort;
    if (!seen.has(port)) seen.set(port, new Set());
    seen.get(port).add(levels[0]);
    res.end('ok');
  });
  server.listen(0, mustCall(() => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 2 });
    const paths = ['/a', '/b', '/c', '/d', '/e', '/f'];
    let left = paths.length;
    for (const path of paths) {
      http.get({ port: server.address().port, path, agent }, (res) => {
        res.resume();
        res.on('end', () => {
          if (--left > 0) return;
          agent.destroy();
          server.close(() => {
            assert.strictEqual(handled, paths.length);
            // One parser per connection, the same for all its requests.
            const parsers = [...seen.values()];
            for (const set of parsers) assert.strictEqual(set.size, 1);
            const all = new Set(parsers.map((set) => [...set][0]));
            assert.strictEqual(all.size, parsers.length);
            next();
          });
        });
      });
    }
  }));
});

// A listener that throws leaves nothing behind for the next callback.
cases.push((next) => {
  const onUncaught = mustCall((err) => {
    assert.strictEqual(err.message, 'from the listener');
  });
  process.on('uncaughtException', onUncaught);
  const server = net.createServer((socket) => {
    let reads = 0;
    socket.on('data', () => {
      const { depth, levels, above } = nativeStack();
      assert.strictEqual(levels[0], socket._handle);
      assert.strictEqual(above, undefined);
      assert.strictEqual(depth, 1);
      if (++reads === 3) return socket.end();
      socket.write('more');
      if (reads === 1) throw new Error('from the listener');
    });
  });
  server.listen(0, mustCall(() => {
    const client = net.connect(server.address().port, () => client.write('a'));
    client.on('data', () => client.write('b'));
    client.on('close', () => server.close(() => {
      process.removeListener('uncaughtException', onUncaught);
      next();
    }));
  }));
});

// A callback scope run later at the same depth sees its own resource, not
// the one of a scope that ran there before.
cases.push((next) => {
  const server = net.createServer((socket) => {
    socket.on('data', () => {
      const depth = async_hook_fields[constants.kStackLength];
      setImmediate(mustCall(() => {
        const { levels, above } = nativeStack();
        assert.notStrictEqual(levels[levels.length - 1], socket._handle);
        for (const level of levels)
          assert.notStrictEqual(level, socket._handle);
        assert.strictEqual(above, undefined);
        assert.strictEqual(binding.executionAsyncResource(depth - 1) ===
                           socket._handle, false);
        socket.end();
      }));
    });
  });
  server.listen(0, mustCall(() => {
    const client = net.connect(server.address().port, () => client.write('x'));
    client.resume();
    client.on('close', () => server.close(next));
  }));
});

(function run(i) {
  if (i < cases.length) cases[i](() => run(i + 1));
})(0);
