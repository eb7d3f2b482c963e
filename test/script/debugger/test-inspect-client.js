// Flags: --expose-internals
'use strict';
// The debugger's protocol client against a small debugging server of the
// test's own: discovery, the upgrade and its accept key, frame lengths in
// both directions, replies, errors and events, and servers that answer
// wrongly or not at all.
const { mustCall } = require('../common');
const assert = require('assert');
const crypto = require('crypto');
const http = require('http');
const net = require('net');
const Client = require('internal/debugger/inspect_client');
const { encodeFrame, decodeFrame } = Client;

// Sent frames: [payload length, header bytes before the zero mask].
for (const [length, header] of [
  [0, [0x81, 0x80]],
  [125, [0x81, 0x80 | 125]],
  [126, [0x81, 0x80 | 126, 0x00, 126]],
  [65535, [0x81, 0x80 | 126, 0xff, 0xff]],
  [65536, [0x81, 0x80 | 127, 0, 0, 0, 0, 0, 1, 0, 0]],
]) {
  const payload = Buffer.alloc(length, 'x');
  const frame = encodeFrame(payload);
  assert.deepStrictEqual([...frame.subarray(0, header.length)], header, `${length}`);
  assert.deepStrictEqual([...frame.subarray(header.length, header.length + 4)], [0, 0, 0, 0]);
  assert.ok(frame.subarray(header.length + 4).equals(payload), `${length}`);
}

// A server frame, unmasked, as the debugging server writes it.
function serverFrame(payload, first = 0x81) {
  const body = Buffer.from(payload);
  let header;
  if (body.length < 126) header = Buffer.from([first, body.length]);
  else if (body.length < 65536) {
    header = Buffer.from([first, 126, 0, 0]);
    header.writeUInt16BE(body.length, 2);
  } else {
    header = Buffer.from([first, 127, 0, 0, 0, 0, 0, 0, 0, 0]);
    header.writeUInt32BE(body.length, 6);
  }
  return Buffer.concat([header, body]);
}

// Received frames: whole, cut short, and the refused kinds.
for (const length of [5, 200, 70000]) {
  const frame = serverFrame('y'.repeat(length));
  const whole = decodeFrame(Buffer.concat([frame, Buffer.from('rest')]));
  assert.strictEqual(whole.payload.length, length);
  assert.strictEqual(whole.rest.toString(), 'rest');
  assert.strictEqual(decodeFrame(frame.subarray(0, frame.length - 1)).payload, null);
  assert.strictEqual(decodeFrame(frame.subarray(0, 3)).payload, null);
}
assert.strictEqual(decodeFrame(Buffer.from([0x88, 0])).closed, true);
for (const [bytes, message] of [
  [[0xc1, 0], 'Compressed frames not supported'],
  [[0x01, 0], 'Only compression extension is supported'],
  [[0xa1, 0], 'Only compression extension is supported'],
  [[0x81, 0x80, 0, 0, 0, 0], 'Masked server frame - not supported'],
  [[0x82, 0], 'Unsupported op code 2'],
]) {
  assert.throws(() => decodeFrame(Buffer.from(bytes)),
                { code: 'ERR_DEBUGGER_ERROR', message }, message);
}

// A debugging server: /json names the target, the upgrade is answered with
// `accept(key)`, and each command frame gets `answer(command)` frames back.
function startServer({ json = (port) => JSON.stringify([{ webSocketDebuggerUrl: `ws://127.0.0.1:${port}/target-id` }]),
                       status = 200,
                       accept = (key) => crypto.createHash('sha1')
                         .update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64'),
                       answer = () => [] } = {}) {
  const server = http.createServer((req, res) => {
    assert.strictEqual(req.url, '/json');
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(json(server.address().port));
  });
  server.paths = [];
  server.on('upgrade', (req, socket) => {
    server.paths.push(req.url);
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n' +
                 'Connection: Upgrade\r\n' +
                 `Sec-WebSocket-Accept: ${accept(req.headers['sec-websocket-key'])}\r\n\r\n`);
    let buffered = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (;;) {
        if (buffered.length < 2) return;
        let length = buffered[1] & 0x7f;
        let offset = 2;
        if (length === 126) { length = buffered.readUInt16BE(2); offset = 4; }
        else if (length === 127) { length = buffered.readUInt32BE(6); offset = 10; }
        assert.ok(buffered[1] & 0x80, 'client frames are masked');
        if (buffered.length < offset + 4 + length) return;
        const command = JSON.parse(buffered.subarray(offset + 4, offset + 4 + length));
        buffered = buffered.subarray(offset + 4 + length);
        // All frames of one answer in a single write, to test splitting;
        // no answer at all drops the connection.
        const messages = answer(command);
        if (messages === null) {
          socket.destroy();
          return;
        }
        socket.write(Buffer.concat(messages.map((m) => serverFrame(JSON.stringify(m)))));
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

(async () => {
  // Without a connection there is nothing to send on.
  await assert.rejects(new Client().callMethod('Runtime.enable'),
                       { message: 'Use `run` to start the app again.' });

  // Commands and their answers, events in between, long messages.
  {
    const server = await startServer({
      answer: (command) => {
        if (command.method === 'Drop.me') return null;
        if (command.method === 'Fail.me')
          return [{ id: command.id, error: { code: -32601, message: 'nope' } }];
        return [
          { method: 'Debugger.scriptParsed', params: { scriptId: String(command.id) } },
          { id: command.id, result: command.params ? { echo: command.params } : {} },
        ];
      },
    });
    const client = new Client();
    const events = [];
    client.on('debugEvent', (method, params) => events.push([method, params.scriptId]));
    const parsed = [];
    client.on('Debugger.scriptParsed', (params) => parsed.push(params.scriptId));
    await client.connect(server.address().port, '127.0.0.1');
    assert.deepStrictEqual(server.paths, ['/target-id']);
    assert.strictEqual(await client.callMethod('Runtime.enable'), undefined);
    const long = 'z'.repeat(70000);
    assert.deepStrictEqual(await client.callMethod('Runtime.evaluate', { expression: long }),
                           { echo: { expression: long } });
    await assert.rejects(client.callMethod('Fail.me'),
                         { code: -32601, message: 'nope', name: 'Error' });
    assert.deepStrictEqual(events, [['Debugger.scriptParsed', '1'],
                                    ['Debugger.scriptParsed', '2']]);
    assert.deepStrictEqual(parsed, ['1', '2']);
    // A connection that goes before its reply fails the command.
    client.on('close', mustCall());
    await assert.rejects(client.callMethod('Drop.me'), {
      code: 'ERR_DEBUGGER_ERROR',
      message: 'The debugging connection closed before the reply',
    });
    client.reset();
    await assert.rejects(client.callMethod('Runtime.enable'),
                         { message: 'Use `run` to start the app again.' });
    server.close();
  }

  // Servers that are not what the client needs: a clear error each time.
  for (const [options, message] of [
    [{ status: 404, json: () => 'no such page' }, 'Unexpected 404: no such page'],
    [{ json: () => '<html>' }, "Response didn't contain JSON: <html>"],
    [{ json: () => '[]' }, /^No debugging target at 127\.0\.0\.1:\d+$/],
    [{ accept: () => 'wrong' }, /^WebSocket secret mismatch: \S+ did not match wrong$/],
  ]) {
    const server = await startServer(options);
    await assert.rejects(new Client().connect(server.address().port, '127.0.0.1'),
                         { code: 'ERR_DEBUGGER_ERROR', message });
    server.close();
  }

  // Nothing listening, or something that is not HTTP: an error, no hang.
  {
    const probe = net.createServer();
    await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
    const { port } = probe.address();
    probe.close();
    await assert.rejects(new Client().connect(port, '127.0.0.1'), { code: 'ECONNREFUSED' });

    const notHttp = net.createServer((socket) => socket.end('SSH-2.0-nothing\r\n'));
    await new Promise((resolve) => notHttp.listen(0, '127.0.0.1', resolve));
    await assert.rejects(new Client().connect(notHttp.address().port, '127.0.0.1'));
    notHttp.close();
  }
})().then(mustCall());
