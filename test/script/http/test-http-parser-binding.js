'use strict';
// Flags: --expose-internals --no-warnings
// The http_parser binding: callback traces, header batches, the header
// budget, parse errors, pause and the connection list.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { HTTPParser, ConnectionsList, methods } = internalBinding('http_parser');
const { JSStream } = internalBinding('js_stream');

const {
  REQUEST, RESPONSE, kOnHeaders, kOnHeadersComplete, kOnBody,
  kOnMessageComplete,
} = HTTPParser;

// A parser whose callbacks append to a trace.
function tracer(type = REQUEST, ...init) {
  const parser = new HTTPParser();
  parser.initialize(type, {}, ...init);
  const trace = [];
  parser[kOnHeaders] = (headers, url) => trace.push(['headers', headers, url]);
  parser[kOnHeadersComplete] = (major, minor, headers, method, url, status,
                                message, upgrade, keepAlive) => {
    trace.push(['complete', { major, minor, headers, method, url, status,
                              message, upgrade, keepAlive }]);
    return 0;
  };
  parser[kOnBody] = (b) => trace.push(['body', b.toString('latin1')]);
  parser[kOnMessageComplete] = () => trace.push(['end']);
  return { parser, trace };
}

function headerLines(n) {
  let text = '';
  const flat = [];
  for (let i = 0; i < n; i++) {
    text += `h${i}: v${i}\r\n`;
    flat.push(`h${i}`, `v${i}`);
  }
  return { text, flat };
}

assert.strictEqual(methods.length, 34);
assert.strictEqual(methods[1], 'GET');
assert.strictEqual(methods[24], 'M-SEARCH');
assert.strictEqual(methods[33], 'SOURCE');

// 31 headers: one array at headers-complete; 32: two early batches.
{
  const { text, flat } = headerLines(31);
  const { parser, trace } = tracer();
  const req = Buffer.from(`GET /a HTTP/1.1\r\n${text}\r\n`);
  assert.strictEqual(parser.execute(req), req.length);
  assert.deepStrictEqual(trace.map((t) => t[0]), ['complete', 'end']);
  assert.deepStrictEqual(trace[0][1].headers, flat);
  assert.strictEqual(trace[0][1].url, '/a');
  assert.strictEqual(trace[0][1].method, 1);
}
{
  const { text, flat } = headerLines(32);
  const { parser, trace } = tracer();
  const req = Buffer.from(`GET /a HTTP/1.1\r\n${text}\r\n`);
  assert.strictEqual(parser.execute(req), req.length);
  assert.deepStrictEqual(trace.map((t) => t[0]),
                         ['headers', 'headers', 'complete', 'end']);
  assert.deepStrictEqual(trace[0].slice(1), [flat.slice(0, 62), '/a']);
  assert.deepStrictEqual(trace[1].slice(1), [flat.slice(62), '']);
  assert.strictEqual(trace[2][1].headers, undefined);
  assert.strictEqual(trace[2][1].url, undefined);
}

// Header texts split over many reads arrive whole; values lose trailing
// blanks, names keep theirs.
{
  const { parser, trace } = tracer();
  const text = 'POST /p HTTP/1.1\r\nA: a  \r\nB:    \r\nC : c\r\n' +
    'Content-Length: 3\r\n\r\nxyz';
  for (let i = 0; i < text.length; i++)
    assert.strictEqual(parser.execute(Buffer.from(text[i], 'latin1')), 1);
  assert.deepStrictEqual(trace[0][1].headers,
                         ['A', 'a', 'B', '', 'C ', 'c', 'Content-Length', '3']);
  assert.deepStrictEqual(trace.slice(1),
                         [['body', 'x'], ['body', 'y'], ['body', 'z'], ['end']]);
}

// Heads read by several parsers in turns, each cut between reads, keep
// their own names and values; a later, shorter head has none of the
// earlier ones.
{
  const a = tracer();
  const b = tracer();
  const feed = ({ parser }, text) =>
    assert.strictEqual(parser.execute(Buffer.from(text)), text.length);
  const { text, flat } = headerLines(40);
  const long = `GET /b HTTP/1.1\r\n${text}\r\n`;
  feed(a, 'GET /a HTTP/1.1\r\nA: 1\r\nB: tw');
  feed(b, long.slice(0, 200));
  feed(a, 'o\r\n\r\n');
  feed(b, long.slice(200));
  feed(b, 'GET /c HTTP/1.1\r\nC: 3\r\n\r\n');
  // Each message's pairs and URL, early batches joined as the HTTP layer
  // joins them.
  const heads = (trace) => {
    const out = [];
    let headers = [];
    let url = '';
    for (const [kind, info, more] of trace) {
      if (kind === 'headers') {
        headers.push(...info);
        url += more;
      } else if (kind === 'complete') {
        out.push([url + (info.url ?? ''), [...headers, ...(info.headers ?? [])]]);
        headers = [];
        url = '';
      }
    }
    return out;
  };
  assert.deepStrictEqual(heads(a.trace), [['/a', ['A', '1', 'B', 'two']]]);
  assert.deepStrictEqual(heads(b.trace), [['/b', flat], ['/c', ['C', '3']]]);
}

// Header names come out exactly as sent, message after message, whatever
// names came before: case, length and last byte all count, and more names
// than any table holds go through in turn.
{
  const { parser, trace } = tracer();
  const names = ['Host', 'host', 'HOST', 'X-A', 'X-B', 'a'.repeat(31) + 'b',
                 'a'.repeat(32), 'a'.repeat(33), 'a'.repeat(31)];
  const many = Array.from({ length: 300 }, (_, i) => `n${i}`);
  const prefixes = Array.from({ length: 31 }, (_, i) => 'x'.repeat(i + 1));
  const rounds = [names, [...names].reverse(), many.slice(0, 30),
                  many.slice(100, 130), names, many.slice(270), names,
                  prefixes, [...prefixes].reverse(), prefixes];
  for (const list of rounds) {
    const text = list.map((n, i) => `${n}: ${i}\r\n`).join('');
    const req = Buffer.from(`GET / HTTP/1.1\r\n${text}\r\n`);
    assert.strictEqual(parser.execute(req), req.length);
    assert.deepStrictEqual(trace.at(-2)[1].headers,
                           list.flatMap((n, i) => [n, `${i}`]));
  }
}

// Folded header lines are refused, however the input is cut, unless the
// headers are lenient; a value cut anywhere still arrives whole.
{
  const headersOf = (chunks, lenient = 0) => {
    const parser = new HTTPParser();
    parser.initialize(REQUEST, {}, 0, lenient);
    let headers;
    parser[kOnHeadersComplete] = (major, minor, h) => { headers = h; return 0; };
    for (const chunk of chunks) {
      const ret = parser.execute(Buffer.from(chunk));
      if (typeof ret !== 'number') return ret.code;
    }
    return headers;
  };
  const plain = 'GET / HTTP/1.1\r\nA: x y z\r\nB: 1\r\n\r\n';
  const folded = 'GET / HTTP/1.1\r\nA: x\r\n y\r\nB: 1\r\n\r\n';
  for (let i = 1; i < plain.length; i++) {
    assert.deepStrictEqual(headersOf([plain.slice(0, i), plain.slice(i)]),
                           ['A', 'x y z', 'B', '1'], `plain cut at ${i}`);
  }
  for (let i = 0; i < folded.length; i++) {
    const chunks = i === 0 ? [folded] : [folded.slice(0, i), folded.slice(i)];
    assert.strictEqual(headersOf(chunks), 'HPE_INVALID_HEADER_TOKEN', `folded cut at ${i}`);
  }
  assert.deepStrictEqual(headersOf([folded], HTTPParser.kLenientHeaders),
                         ['A', 'x y', 'B', '1']);
}

// The header budget: URL, names and values of one message; the trailers of
// a chunked message have their own.
{
  const limit = 16384;
  const fixed = '/'.length + 'X'.length;
  for (const [size, ok] of [[limit - 1, true], [limit, false]]) {
    const { parser } = tracer(REQUEST, limit);
    const req = Buffer.from(`GET / HTTP/1.1\r\nX: ${'v'.repeat(size - fixed)}\r\n\r\n`);
    const ret = parser.execute(req);
    if (ok) {
      assert.strictEqual(ret, req.length);
    } else {
      assert.strictEqual(ret.code, 'HPE_HEADER_OVERFLOW');
      assert.strictEqual(ret.reason, 'Header overflow');
      assert.strictEqual(ret.message, 'Parse Error');
    }
  }
  const { parser, trace } = tracer(REQUEST, 100);
  // 66 bytes of headers, 41 of trailers: only their sum is over 100.
  const big = 'v'.repeat(40);
  const req = Buffer.from(`POST / HTTP/1.1\r\nA: ${big}\r\n` +
    `Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nT: ${big}\r\n\r\n`);
  assert.strictEqual(parser.execute(req), req.length);
  assert.deepStrictEqual(trace.at(-2).slice(0, 2), ['headers', ['T', big]]);
}

// Parse errors: the object, and a dead record that refuses more input.
{
  const { parser } = tracer();
  const err = parser.execute(Buffer.from('GET /\x01'));
  assert.strictEqual(err.code, 'HPE_INVALID_URL');
  assert.strictEqual(err.reason, 'Invalid char in url path');
  assert.strictEqual(err.bytesParsed, 5);
  const again = parser.execute(Buffer.from('GET / HTTP/1.1\r\n\r\n'));
  assert.strictEqual(again.code, 'HPE_INVALID_URL');
  assert.strictEqual(again.bytesParsed, 0);
}

// CONNECT: the count stops where the tunnel's bytes begin.
{
  const { parser, trace } = tracer();
  parser[kOnHeadersComplete] = () => 2;
  const head = 'CONNECT a:443 HTTP/1.1\r\nHost: a:443\r\n\r\n';
  assert.strictEqual(parser.execute(Buffer.from(head + 'abcd')), head.length);
  assert.deepStrictEqual(trace, [['end']]);
}

// finish: an error mid-message, nothing after a whole one.
{
  const { parser } = tracer();
  parser.execute(Buffer.from('GET / HTTP/1.1\r\nHost:'));
  const err = parser.finish();
  assert.strictEqual(err.code, 'HPE_INVALID_EOF_STATE');
  assert.strictEqual(err.reason, 'Invalid EOF state');
  assert.strictEqual(err.bytesParsed, 0);
  const done = tracer();
  done.parser.execute(Buffer.from('GET / HTTP/1.1\r\n\r\n'));
  assert.strictEqual(done.parser.finish(), undefined);
}

// A response read until the connection ends.
{
  const { parser, trace } = tracer(RESPONSE);
  parser.execute(Buffer.from('HTTP/1.1 200 Fine\r\n\r\nabc'));
  assert.strictEqual(parser.finish(), undefined);
  assert.strictEqual(trace[0][1].status, 200);
  assert.strictEqual(trace[0][1].message, 'Fine');
  assert.strictEqual(trace[0][1].keepAlive, false);
  assert.deepStrictEqual(trace.slice(1), [['body', 'abc'], ['end']]);
}

// pause: the next execute is refused until resume.
{
  const { parser, trace } = tracer();
  const req = Buffer.from('GET / HTTP/1.1\r\n\r\n');
  parser.pause();
  const err = parser.execute(req);
  assert.strictEqual(err.code, 'HPE_PAUSED');
  assert.strictEqual(err.bytesParsed, 0);
  parser.resume();
  assert.strictEqual(parser.execute(req), req.length);
  assert.strictEqual(trace.length, 2);
}

// A throwing callback: execute returns nothing, the exception goes on.
{
  const { parser } = tracer();
  parser[kOnHeadersComplete] = () => { throw new Error('boom'); };
  assert.throws(() => parser.execute(Buffer.from('GET / HTTP/1.1\r\n\r\n')),
                /boom/);
}

// getCurrentBuffer inside a callback, duration and headersCompleted.
{
  const { parser } = tracer();
  const req = Buffer.from('GET / HTTP/1.1\r\n\r\n');
  let seen;
  parser[kOnHeadersComplete] = () => {
    seen = parser.getCurrentBuffer().toString();
    assert.strictEqual(parser.headersCompleted(), true);
    return 0;
  };
  parser.execute(req);
  assert.strictEqual(seen, req.toString());
  assert.strictEqual(parser.getCurrentBuffer().length, 0);
  assert.strictEqual(parser.duration(), 0);
  parser.execute(Buffer.from('GET / HTTP/1.1\r\n'));
  assert(parser.duration() >= 0);
  assert.strictEqual(parser.headersCompleted(), false);
}

// The connection list.
{
  const list = new ConnectionsList();
  assert.deepStrictEqual(list.expired(0, 0), []);

  const a = new HTTPParser();
  const b = new HTTPParser();
  a.initialize(REQUEST, {}, 0, 0, list);
  b.initialize(REQUEST, {}, 0, 0, list);
  // Fresh connections count as active from initialize on.
  assert.strictEqual(list.all().length, 2);
  assert.strictEqual(list.active().length, 2);
  assert.strictEqual(list.idle().length, 0);

  a.execute(Buffer.from('GET / HTTP/1.1\r\n\r\n'));
  assert.deepStrictEqual(list.idle(), [a]);
  assert.deepStrictEqual(list.active(), [b]);

  // Both time-outs tiny: b expires once, a (idle) never; the order of the
  // arguments does not matter.
  const until = Date.now() + 5;
  while (Date.now() < until);
  assert.deepStrictEqual(list.expired(2, 1), [b]);
  assert.deepStrictEqual(list.expired(1, 2), []);
  assert.deepStrictEqual(list.active(), []);
  assert.strictEqual(list.all().length, 2);

  // A new message makes a parser active again.
  a.execute(Buffer.from('GET / HTTP/1.1\r\n'));
  assert.deepStrictEqual(list.active(), [a]);

  b.remove();
  assert.deepStrictEqual(list.all(), [a]);
  // Once removed, a parser stays out even when more bytes reach it.
  b.execute(Buffer.from('GET / HTTP/1.1\r\n\r\n'));
  assert.deepStrictEqual(list.all(), [a]);

  // Initialising again (with or without a list) first leaves the old list,
  // so no stale entry is left behind.
  a.initialize(REQUEST, {}, 0, 0, list);
  assert.deepStrictEqual(list.all(), [a]);
  a.initialize(REQUEST, {});
  assert.deepStrictEqual(list.all(), []);

  // Another native object in the list's place is not taken for a list.
  const d = new HTTPParser();
  d.initialize(REQUEST, {}, 0, 0, a);
  d.execute(Buffer.from('GET / HTTP/1.1\r\n\r\n'));
  assert.deepStrictEqual(list.all(), []);

  // Closing a tracked parser leaves no dangling entry.
  const c = new HTTPParser();
  c.initialize(REQUEST, {}, 0, 0, list);
  c.close();
  assert.deepStrictEqual(list.all(), []);
}

// Consumed streams: reads are parsed natively and reported by kOnExecute. A
// second parser reading while the first one's read is being parsed gets its
// own memory: the first read's later bytes stay intact.
{
  const consumer = () => {
    const stream = new JSStream();
    stream.onreadstart = stream.onreadstop = stream.onshutdown = () => 0;
    stream.isClosing = () => false;
    const { parser, trace } = tracer();
    parser.consume(stream);
    return { stream, parser, trace };
  };
  const a = consumer();
  const b = consumer();
  const urls = [];
  a.parser[kOnHeadersComplete] = (major, minor, headers, method, url) => {
    urls.push(url);
    if (urls.length === 1) {
      b.stream.readBuffer(Buffer.from(`GET /b HTTP/1.1\r\nX: ${'y'.repeat(1000)}\r\n\r\n`));
    }
    return 0;
  };
  const executed = [];
  a.parser[HTTPParser.kOnExecute] = (ret) => {
    executed.push([ret, a.parser.getCurrentBuffer().length]);
  };
  a.stream.readBuffer(Buffer.from('GET /a1 HTTP/1.1\r\n\r\nGET /a2 HTTP/1.1\r\n\r\n'));
  assert.deepStrictEqual(urls, ['/a1', '/a2']);
  assert.deepStrictEqual(executed, [[40, 40]]);
  assert.strictEqual(b.trace[0][1].url, '/b');
  a.parser.unconsume();
  b.parser.unconsume();
}
