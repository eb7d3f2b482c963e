'use strict';
// Header maps of outgoing messages, their validation and framing errors,
// and the merging rules of incoming header objects.

const assert = require('assert');
const http = require('http');
const { OutgoingMessage, IncomingMessage, validateHeaderName,
        validateHeaderValue } = http;

// The header map.
{
  const msg = new OutgoingMessage();
  msg.setHeader('Content-Type', 'text/plain');
  msg.appendHeader('Set-Cookie', 'a=1');
  msg.appendHeader('set-cookie', ['b=2', 'c=3']);
  assert.deepStrictEqual({ ...msg.getHeaders() },
                         { 'content-type': 'text/plain',
                           'set-cookie': ['a=1', 'b=2', 'c=3'] });
  assert.deepStrictEqual(msg.getRawHeaderNames(), ['Content-Type', 'Set-Cookie']);
  assert.deepStrictEqual(msg.getHeaderNames(), ['content-type', 'set-cookie']);
  assert.strictEqual(msg.getHeader('CONTENT-TYPE'), 'text/plain');
  assert.strictEqual(msg.hasHeader('content-type'), true);
  msg.removeHeader('Content-Type');
  assert.strictEqual(msg.hasHeader('content-type'), false);
  assert.throws(() => msg.getHeader(1), { code: 'ERR_INVALID_ARG_TYPE' });
}

// Name and value checks: [name, value, code]
for (const [name, value, code, message] of [
  ['a b', 'v', 'ERR_INVALID_HTTP_TOKEN',
   'Header name must be a valid HTTP token ["a b"]'],
  ['', 'v', 'ERR_INVALID_HTTP_TOKEN'],
  [1, 'v', 'ERR_INVALID_HTTP_TOKEN'],
  ['a\n', 'v', 'ERR_INVALID_HTTP_TOKEN'],
  ['caf\xe9', 'v', 'ERR_INVALID_HTTP_TOKEN'],
  ['x\u0100', 'v', 'ERR_INVALID_HTTP_TOKEN'],
  ['a:b', 'v', 'ERR_INVALID_HTTP_TOKEN'],
  ['x', 'a\nb', 'ERR_INVALID_CHAR', 'Invalid character in header content ["x"]'],
  ['x', 'a\rb', 'ERR_INVALID_CHAR'],
  ['x', undefined, 'ERR_HTTP_INVALID_HEADER_VALUE',
   'Invalid value "undefined" for header "x"'],
  // Values that are not strings take the full check.
  ['x', ['ok', 'a\nb'], 'ERR_INVALID_CHAR'],
  ['x', { toString: () => 'a\rb' }, 'ERR_INVALID_CHAR'],
]) {
  const expected = message ? { code, message } : { code };
  assert.throws(() => new OutgoingMessage().setHeader(name, value), expected);
  assert.throws(() => {
    validateHeaderName(name);
    validateHeaderValue(name, value);
  }, expected);
}
validateHeaderValue('x', 'caf\xe9\t ok');
new OutgoingMessage().setHeader('x', 1).setHeader('y', ['a', 'b'])
  .setHeader("!#$%&'*+-.^_`|~09azAZ", 'v');

// Status lines: the text that goes with a code is checked each time it
// changes, and a changed standard text is used.
{
  const statusLine = (code, reason) => {
    const res = new http.ServerResponse({ method: 'GET', httpVersionMajor: 1,
                                          httpVersionMinor: 1, headers: {} });
    if (reason === undefined) res.writeHead(code);
    else res.writeHead(code, reason);
    return res._header.slice(0, res._header.indexOf('\r\n'));
  };
  assert.strictEqual(statusLine(200), 'HTTP/1.1 200 OK');
  assert.strictEqual(statusLine(200, 'Fine'), 'HTTP/1.1 200 Fine');
  assert.strictEqual(statusLine(200), 'HTTP/1.1 200 OK');
  assert.throws(() => statusLine(200, 'O\nK'), { code: 'ERR_INVALID_CHAR' });
  assert.strictEqual(statusLine(200, 'OK'), 'HTTP/1.1 200 OK');
  assert.strictEqual(statusLine(299), 'HTTP/1.1 299 unknown');
  http.STATUS_CODES[299] = 'Odd\n';
  assert.throws(() => statusLine(299), { code: 'ERR_INVALID_CHAR' });
  http.STATUS_CODES[299] = 'Odd';
  assert.strictEqual(statusLine(299), 'HTTP/1.1 299 Odd');
  delete http.STATUS_CODES[299];
}

// Rendered blocks: [headers as set, status, the rendered block without the
// status line]
function rendered(setup, end) {
  const res = new http.ServerResponse({ method: 'GET', httpVersionMajor: 1,
                                        httpVersionMinor: 1, headers: {} });
  res.sendDate = false;
  res.shouldKeepAlive = false;
  const out = [];
  res._send = function(data) { out.push(String(data)); return true; };
  setup(res);
  if (end) end(res);
  return (res._header + out.join('')).replace(/^[^\r]*\r\n/, '');
}

const framing = [
  ['Content-Length for one end()', null, (r) => r.end('hello'),
   'Connection: close\r\nContent-Length: 5\r\n\r\nhello'],
  ['Set-Cookie lines, one Cookie line',
   (r) => { r.setHeader('Set-Cookie', ['a', 'b']); r.setHeader('Cookie', ['c', 'd']); },
   (r) => r.end(),
   'Set-Cookie: a\r\nSet-Cookie: b\r\nCookie: c; d\r\nConnection: close\r\n' +
   'Content-Length: 0\r\n\r\n'],
  ['both framings removed',
   (r) => { r.removeHeader('Content-Length'); r.removeHeader('Transfer-Encoding'); },
   (r) => { r.write('a'); r.end(); },
   'Connection: close\r\n\r\na'],
];
for (const [name, setup, end, expected] of framing) {
  assert.strictEqual(rendered(setup || (() => {}), end), expected, name);
}

assert.throws(() => rendered((r) => {
  r.setHeader('Trailer', 'T');
  r.setHeader('Content-Length', 3);
}, (r) => r.end('abc')),
              { code: 'ERR_HTTP_TRAILER_INVALID' });
assert.throws(() => rendered((r) => {
  r.strictContentLength = true;
  r.setHeader('Content-Length', 2);
}, (r) => r.end('abc')), { code: 'ERR_HTTP_CONTENT_LENGTH_MISMATCH' });
assert.throws(() => rendered((r) => r.addTrailers({ 'a b': 'v' })),
              { code: 'ERR_INVALID_HTTP_TOKEN', message: /^Trailer name/ });
assert.throws(() => rendered((r) => r.addTrailers({ t: 'a\nb' })),
              { code: 'ERR_INVALID_CHAR', message: /trailer content/ });
assert.throws(() => rendered((r) => r.write(null)),
              { code: 'ERR_STREAM_NULL_VALUES' });
assert.throws(() => rendered((r) => r.write(1)), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => rendered((r) => { r.end(); r.setHeader('a', 'b'); }),
              { code: 'ERR_HTTP_HEADERS_SENT',
                message: 'Cannot set headers after they are sent to the client' });
assert.throws(() => new OutgoingMessage()._implicitHeader(),
              { code: 'ERR_METHOD_NOT_IMPLEMENTED' });

// write after end: the callback and 'error', and false.
{
  const res = new http.ServerResponse({ method: 'GET', httpVersionMajor: 1,
                                        httpVersionMinor: 1, headers: {} });
  res._send = () => true;
  res.end();
  let viaCallback;
  let viaEvent;
  res.on('error', (e) => { viaEvent = e; });
  assert.strictEqual(res.write('x', (e) => { viaCallback = e; }), false);
  setImmediate(() => {
    assert.strictEqual(viaCallback.code, 'ERR_STREAM_WRITE_AFTER_END');
    assert.strictEqual(viaEvent, viaCallback);
  });
}

// The deprecated accessors still read the map.
{
  process.on('warning', (w) => assert.strictEqual(w.code, 'DEP0066'));
  const msg = new OutgoingMessage();
  msg.setHeader('X-A', '1');
  assert.deepStrictEqual({ ...msg._headers }, { 'x-a': '1' });
}

// Incoming merging rules.
{
  const msg = new IncomingMessage(null);
  msg._addHeaderLines([
    'Host', 'a', 'host', 'b',
    'Accept', 'x', 'ACCEPT', 'y',
    'Cookie', 'c=1', 'cookie', 'c=2',
    'Set-Cookie', 's=1', 'set-cookie', 's=2',
    'X-Custom', 'v',
    'Content-Length', '1', 'content-length', '2',
  ], 20);
  assert.deepStrictEqual(msg.headers, {
    'host': 'a',
    'accept': 'x, y',
    'cookie': 'c=1; c=2',
    'set-cookie': ['s=1', 's=2'],
    'x-custom': 'v',
    'content-length': '1',
  });
  assert.deepStrictEqual(msg.headersDistinct.accept, ['x', 'y']);
  assert.deepStrictEqual(msg.headersDistinct.host, ['a', 'b']);
  assert.strictEqual(msg.rawHeaders[16], 'X-Custom');

  // After completion the lines are trailers.
  msg.complete = true;
  msg._addHeaderLines(['T', '1'], 2);
  assert.deepStrictEqual(msg.trailers, { t: '1' });
  assert.deepStrictEqual(msg.rawTrailers, ['T', '1']);
  assert.strictEqual(msg.headers.t, undefined);
}
