'use strict';
// Flags: --expose-internals --no-warnings
// fork and its IPC channel: messages both ways, the channel environment,
// handle passing and its queue, disconnect, and hostile framing.

const assert = require('assert');
const cp = require('child_process');
const net = require('net');
const path = require('path');
const { limits } = require('internal/child_process/serialization');
const { mustCall } = require('../common.js');

const echo = path.join(__dirname, '../../fixtures/child-process/echo.js');

// Round trip, the child's view, and the channel's life cycle.
{
  const child = cp.fork(echo, ['a1']);
  const values = [{ nested: [1, 'two', null] }, 'text \u00e9\u{1F600}', 42, true];
  const received = [];
  child.on('message', (message) => {
    if (message.ready) {
      // The channel's variables are gone before user code runs.
      assert.deepStrictEqual(message, { ready: true, send: 'function',
                                        env: [false, false], argv: ['a1'],
                                        execArgv: process.execArgv });
      for (const v of values) child.send(v);
      return;
    }
    received.push(message.echo);
    if (received.length === values.length) {
      assert.deepStrictEqual(received, values);
      child.send('exit');
    }
  });
  assert.strictEqual(typeof child.channel.fd, 'number');
  child.send('hello');
  child.on('disconnect', mustCall(() => {
    assert.strictEqual(child.connected, false);
    assert.strictEqual(child.channel, null);
    child.send('late', mustCall((err) => {
      assert.strictEqual(err.code, 'ERR_IPC_CHANNEL_CLOSED');
    }));
    child.disconnect();
  }));
  child.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_IPC_DISCONNECTED');
  }));
  child.on('exit', mustCall((code) => assert.strictEqual(code, 0)));
  assert.throws(() => child.send(undefined), { code: 'ERR_MISSING_ARGS' });
  assert.throws(() => child.send(() => {}), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => child.send('x', 'not a handle'),
                { code: 'ERR_INVALID_HANDLE_TYPE' });
}

// A message sent before the parent listens is kept until it does.
{
  const child = cp.fork(echo, ['early']);
  setTimeout(mustCall(() => {
    child.once('message', mustCall((message) => {
      assert.strictEqual(message, 'before any listener');
      child.disconnect();
    }));
  }), 100);
}

// Sockets sent one at a time: later sends queue behind the first until its
// acknowledgement, and all reach the child in order, in either format.
for (const serialization of ['json', 'advanced']) {
  const child = cp.fork(echo, { serialization });
  const server = net.createServer();
  const answers = [];
  let accepted = 0;
  const sockets = [];
  server.on('connection', (socket) => {
    sockets.push(socket);
    if (++accepted < 3) return;
    const results = sockets.map((s, i) => child.send(i, s));
    assert.deepStrictEqual(results.slice(1), [true, false]);
  });
  child.on('message', (message) => {
    answers.push(message.handled);
    if (answers.length === 3) {
      assert.deepStrictEqual(answers, [0, 1, 2]);
      server.close();
      child.disconnect();
    }
  });
  server.listen(0, '127.0.0.1', mustCall(() => {
    for (let i = 0; i < 3; i++) {
      const client = net.connect(server.address().port, '127.0.0.1');
      client.setEncoding('utf8');
      client.on('data', mustCall((d) => assert.match(d, /^handled [0-2]$/)));
    }
  }));
}

// A peer's split lines, split characters and several messages per read.
function rawPeer(script, check, format = 'json') {
  const child = cp.spawn('/bin/sh', ['-c', script],
                         { stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
                           serialization: format });
  const messages = [];
  child.on('message', (m) => messages.push(m));
  child.on('close', mustCall(() => check(messages, child)));
  return child;
}
rawPeer(String.raw`printf '{"a":' >&3; sleep 0.1; printf '1}\n{"b":2}\n"\303' >&3;
                   sleep 0.1; printf '\251"\n' >&3`,
        (messages) => assert.deepStrictEqual(messages, [{ a: 1 }, { b: 2 }, '\u00e9']));

// A peer that never ends its line loses the channel at the bound; this
// process keeps its memory and goes on.
{
  const saved = limits.json;
  limits.json = 4096;
  const child = rawPeer('head -c 100000 /dev/zero | tr "\\0" x >&3; sleep 0.2',
                        (messages) => assert.deepStrictEqual(messages, []));
  child.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_STRING_TOO_LONG');
  }));
  child.on('disconnect', mustCall(() => { limits.json = saved; }));
}

// A broken JSON line from the peer is an error, not a crash; the messages
// that arrived complete before it, in the same read, are still delivered.
rawPeer(String.raw`printf '{oops}\n' >&3`, (messages) => {
  assert.deepStrictEqual(messages, []);
}).on('error', mustCall((err) => assert.ok(err instanceof SyntaxError)));
rawPeer(String.raw`printf '{"a":1}\n{"b":2}\n{oops}\n{"c":3}\n' >&3`, (messages) => {
  assert.deepStrictEqual(messages, [{ a: 1 }, { b: 2 }]);
}).on('error', mustCall((err) => assert.ok(err instanceof SyntaxError)));


// The advanced format: engine values both ways, and a peer's frames cut at
// every awkward place (inside the length, one and a half frames per read).
{
  const child = cp.fork(echo, { serialization: 'advanced' });
  const value = { map: new Map([[1, 2n]]), set: new Set(['a']),
                  bytes: Buffer.from('raw'), date: new Date(5), nested: [null] };
  child.on('message', mustCall((message) => {
    assert.deepStrictEqual(message.echo, value);
    child.send('exit');
  }));
  child.send(value);
}
{
  const v8 = require('v8');
  const fs = require('fs');
  const { tempTree } = require('../common.js');
  const { write } = tempTree('frames-');
  function frame(value) {
    const body = v8.serialize(value);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    return Buffer.concat([length, body]);
  }
  const bytes = Buffer.concat([frame({ one: 1 }), frame('two'), frame([3])]);
  const cuts = [2, frame({ one: 1 }).length + 5, bytes.length];
  let start = 0;
  const pieces = cuts.map((end, i) => {
    const file = write(`piece${i}`, bytes.subarray(start, end));
    start = end;
    return file;
  });
  assert.ok(fs.statSync(pieces[1]).size > 0);
  rawPeer(pieces.map((p) => `cat ${p} >&3; sleep 0.1`).join('; '),
          (messages) => assert.deepStrictEqual(messages, [{ one: 1 }, 'two', [3]]),
          'advanced');

  // A length beyond the bound closes the channel before anything is held.
  const saved = limits.advanced;
  limits.advanced = 1024;
  const huge = write('huge', Buffer.from([0, 0, 0x10, 0]));
  const child = rawPeer(`cat ${huge} >&3; sleep 0.2`,
                        (messages) => assert.deepStrictEqual(messages, []),
                        'advanced');
  child.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_BUFFER_TOO_LARGE');
  }));
  child.on('disconnect', mustCall(() => { limits.advanced = saved; }));
}

// A child whose channel is unreferenced ends although it listens.
{
  const child = cp.fork(echo, ['unref']);
  child.on('exit', mustCall((code) => assert.strictEqual(code, 0)));
}

// The deprecated accessor still reaches the channel, with its warning.
{
  const child = cp.fork(echo);
  process.once('warning', mustCall((warning) => {
    assert.strictEqual(warning.code, 'DEP0129');
  }));
  assert.strictEqual(child._channel, child.channel);
  child.disconnect();
}

// A receiver that keeps losing a socket: three retransmissions, then the
// socket is given up with a warning.
{
  const server = net.createServer((socket) => {
    const nacks = String.raw`while read line <&3; do
      printf '{"cmd":"VORN_HANDLE_NACK"}\n' >&3; done`;
    const peer = cp.spawn('/bin/sh', ['-c', nacks],
                          { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    let sent = 0;
    peer.on('internalMessage', (message) => {
      if (message.cmd === 'VORN_HANDLE_NACK') sent++;
    });
    process.on('warning', function onWarning(warning) {
      if (warning.name !== 'SentHandleNotReceivedWarning') return;
      process.removeListener('warning', onWarning);
      assert.strictEqual(warning.message,
                         'Handle did not reach the receiving process correctly');
      assert.strictEqual(sent, 4);
      assert.strictEqual(peer._pendingMessage, null);
      server.close();
      peer.kill();
    });
    peer.send('with a handle', socket);
    peer.on('exit', mustCall());
  }).listen(0, '127.0.0.1', mustCall(() => {
    net.connect(server.address().port, '127.0.0.1').on('error', () => {});
  }));
}

// A parent started with -e passes its other options on, not the text.
{
  const script = `const c = require('child_process').fork(${JSON.stringify(echo)});
    c.on('message', (m) => { console.log(JSON.stringify(m.execArgv)); c.disconnect(); });
    c.send('hello');`;
  const out = cp.execFileSync(process.execPath, ['--no-warnings', '-e', script],
                              { encoding: 'utf8' });
  assert.deepStrictEqual(JSON.parse(out), ['--no-warnings']);
}

// A server counts the sockets it passed to a child, and closes only once
// the child has closed them.
{
  const child = cp.fork(echo);
  let released = false;
  const server = net.createServer((socket) => child.send('keep', socket));
  child.on('message', mustCall((message) => {
    assert.strictEqual(message, 'kept');
    server.getConnections(mustCall((err, count) => {
      assert.ifError(err);
      assert.strictEqual(count, 1);
      server.close(mustCall(() => {
        assert.strictEqual(released, true);
        child.disconnect();
      }));
      setTimeout(() => {
        released = true;
        child.send('release');
      }, 50);
    }));
  }));
  server.listen(0, '127.0.0.1', mustCall(() => {
    net.connect(server.address().port, '127.0.0.1').on('error', () => {});
  }));
}
