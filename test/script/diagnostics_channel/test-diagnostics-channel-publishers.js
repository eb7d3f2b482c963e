'use strict';

// What the runtime's own modules publish: net and UDP sockets, the HTTP
// server's and client's requests, and the fetch library's requests and
// connections, each with the objects its subscribers are promised.

const assert = require('assert');
const dc = require('diagnostics_channel');
const dgram = require('dgram');
const http = require('http');
const net = require('net');

const names = [
  'net.client.socket', 'net.server.socket', 'udp.socket',
  'http.server.request.start', 'http.server.response.finish',
  'http.client.request.start', 'http.client.response.finish',
  'tolva:request:create', 'tolva:request:bodySent', 'tolva:request:headers',
  'tolva:request:trailers', 'tolva:request:error',
  'tolva:client:sendHeaders', 'tolva:client:beforeConnect',
  'tolva:client:connectError', 'tolva:client:connected',
];
const seen = new Map(names.map((name) => [name, []]));
for (const name of names) {
  dc.subscribe(name, (message, channelName) => {
    assert.strictEqual(channelName, name);
    seen.get(name).push(message);
  });
}

function take(name) {
  const messages = seen.get(name);
  seen.set(name, []);
  return messages;
}

async function main() {
  // UDP.
  const udp = dgram.createSocket('udp4');
  assert.deepStrictEqual(take('udp.socket'), [{ socket: udp }]);
  udp.close();

  // HTTP over net, one request through the client.
  let serverRequest;
  let serverResponse;
  const server = http.createServer((req, res) => {
    serverRequest = req;
    serverResponse = res;
    // The fetch library would keep the connection in its pool for seconds.
    if (req.url === '/f') res.setHeader('Connection', 'close');
    res.end('hello');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  const clientRequest = http.get({ port, host: '127.0.0.1', agent: false });
  const clientResponse = await new Promise((resolve) => {
    clientRequest.on('response', resolve);
  });
  clientResponse.resume();
  await new Promise((resolve) => clientResponse.on('end', resolve));
  await new Promise((resolve) => setImmediate(resolve));

  const [clientSocket] = take('net.client.socket');
  assert.strictEqual(clientSocket.socket, clientRequest.socket);
  assert.ok(clientSocket.socket instanceof net.Socket);
  const [serverSocket] = take('net.server.socket');
  assert.ok(serverSocket.socket instanceof net.Socket);

  assert.deepStrictEqual(take('http.client.request.start'), [{ request: clientRequest }]);
  assert.deepStrictEqual(take('http.client.response.finish'),
                         [{ request: clientRequest, response: clientResponse }]);
  const expected = {
    request: serverRequest, response: serverResponse,
    socket: serverSocket.socket, server,
  };
  assert.deepStrictEqual(take('http.server.request.start'), [expected]);
  assert.deepStrictEqual(take('http.server.response.finish'), [expected]);

  // fetch: a POST with a body.
  const answer = await fetch(`http://127.0.0.1:${port}/f`, {
    method: 'POST', body: 'data',
  });
  assert.strictEqual(await answer.text(), 'hello');

  const [created] = take('tolva:request:create');
  const { request } = created;
  assert.strictEqual(request.method, 'POST');
  assert.strictEqual(request.path, '/f');
  const [before] = take('tolva:client:beforeConnect');
  assert.strictEqual(before.connectParams.hostname, '127.0.0.1');
  assert.strictEqual(before.connectParams.port, String(port));
  assert.strictEqual(typeof before.connector, 'function');
  const [connected] = take('tolva:client:connected');
  assert.strictEqual(connected.connectParams, before.connectParams);
  assert.ok(connected.socket instanceof net.Socket);
  const [sent] = take('tolva:client:sendHeaders');
  assert.strictEqual(sent.request, request);
  assert.strictEqual(sent.socket, connected.socket);
  assert.match(sent.headers, /^POST \/f HTTP\/1\.1\r\n/);
  assert.deepStrictEqual(take('tolva:request:bodySent'), [{ request }]);
  const [headers] = take('tolva:request:headers');
  assert.strictEqual(headers.request, request);
  assert.strictEqual(headers.response.statusCode, 200);
  assert.strictEqual(headers.response.statusText, 'OK');
  assert.ok(Array.isArray(headers.response.headers));
  const [trailers] = take('tolva:request:trailers');
  assert.strictEqual(trailers.request, request);
  assert.deepStrictEqual(take('tolva:request:error'), []);
  assert.strictEqual(take('net.client.socket').length, 1);
  take('net.server.socket');
  take('http.server.request.start');
  take('http.server.response.finish');

  await new Promise((resolve) => server.close(resolve));

  // fetch to a closed port: the connection error reaches both channels.
  await assert.rejects(fetch(`http://127.0.0.1:${port}/`), TypeError);
  const [failed] = take('tolva:client:connectError');
  assert.strictEqual(failed.error.code, 'ECONNREFUSED');
  assert.strictEqual(failed.connectParams.port, String(port));
  const [requestError] = take('tolva:request:error');
  assert.strictEqual(requestError.error, failed.error);
  take('tolva:request:create');
  take('tolva:client:beforeConnect');
  take('net.client.socket');
  for (const [name, messages] of seen) {
    assert.deepStrictEqual(messages, [], `unexpected messages on ${name}`);
  }
}

main();
