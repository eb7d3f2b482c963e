'use strict';
// Request: every init member, the errors of bad input, clone and signal.

const assert = require('assert');

// Defaults, and each init member as it reads back.
{
  const r = new Request('http://a.test/p?q#h');
  assert.deepStrictEqual({
    method: r.method, url: r.url, destination: r.destination,
    referrer: r.referrer, referrerPolicy: r.referrerPolicy, mode: r.mode,
    credentials: r.credentials, cache: r.cache, redirect: r.redirect,
    integrity: r.integrity, keepalive: r.keepalive, duplex: r.duplex,
    isReloadNavigation: r.isReloadNavigation,
    isHistoryNavigation: r.isHistoryNavigation, body: r.body,
    bodyUsed: r.bodyUsed,
  }, {
    method: 'GET', url: 'http://a.test/p?q#h', destination: '',
    referrer: 'about:client', referrerPolicy: '', mode: 'cors',
    credentials: 'same-origin', cache: 'default', redirect: 'follow',
    integrity: '', keepalive: false, duplex: 'half',
    isReloadNavigation: false, isHistoryNavigation: false, body: null,
    bodyUsed: false,
  });
  const members = [
    ['method', 'post', 'POST'], ['method', 'patch', 'patch'],
    ['method', 'X-Custom', 'X-Custom'],
    ['referrer', '', ''], ['referrer', 'http://r.test/x', 'http://r.test/x'],
    ['referrerPolicy', 'no-referrer', 'no-referrer'],
    ['mode', 'same-origin', 'same-origin'], ['mode', 'no-cors', 'no-cors'],
    ['credentials', 'include', 'include'], ['cache', 'no-store', 'no-store'],
    ['redirect', 'manual', 'manual'], ['integrity', 'sha256-x', 'sha256-x'],
    ['keepalive', 1, true], ['duplex', 'half', 'half'],
  ];
  for (const [name, value, expected] of members) {
    const req = new Request('http://a.test/', { [name]: value });
    assert.strictEqual(req[name], expected, name);
    // A Request as input keeps what it had.
    assert.strictEqual(new Request(req)[name], expected, `${name} copied`);
  }
}

// Bad input: the standard's TypeErrors (RangeErrors are none here).
{
  const stream = () => new ReadableStream({ pull(c) { c.close(); } });
  const cases = [
    [['/relative'], /Failed to parse URL from \/relative/],
    [['http://u:p@a.test/'], /includes credentials/],
    [['http://a.test/', { method: 'bad method' }], /not a valid HTTP method/],
    [['http://a.test/', { method: 'connect' }], /HTTP method is unsupported/],
    [['http://a.test/', { method: 'TRACE' }], /HTTP method is unsupported/],
    [['http://a.test/', { mode: 'navigate' }], /invalid request mode/],
    [['http://a.test/', { mode: 'bogus' }], /not a valid value/],
    [['http://a.test/', { cache: 'only-if-cached' }], /only-if-cached/],
    [['http://a.test/', { redirect: 'sometimes' }], /not a valid value/],
    [['http://a.test/', { duplex: 'full' }], /not a valid value/],
    [['http://a.test/', { referrer: '::' }], /not a valid URL/],
    [['http://a.test/', { signal: {} }], /not of type AbortSignal/],
    [['http://a.test/', { window: {} }], /window/],
    [['http://a.test/', { body: 'x' }], /GET\/HEAD method cannot have body/],
    [['http://a.test/', { method: 'HEAD', body: 'x' }], /cannot have body/],
    [['http://a.test/', { method: 'POST', body: stream() }],
     /duplex option is required/],
    [['http://a.test/', { method: 'PUT', mode: 'no-cors' }],
     /unsupported in no-cors mode/],
    [['http://a.test/', { headers: { 'a b': 'c' } }], /invalid header name/],
  ];
  for (const [args, message] of cases)
    assert.throws(() => new Request(...args), message, JSON.stringify(args));
  // A refused address stays refused when asked again, after a good one or
  // straight after itself: nothing of it is kept.
  for (const url of ['http://a.test/', 'http://u:p@a.test/', 'http://u:p@a.test/']) {
    if (url.includes('@')) assert.throws(() => new Request(url), /includes credentials/);
    else assert.strictEqual(new Request(url).url, url);
  }
  assert.throws(() => new Request(), /1 argument required/);
}

// Bodies: the content-type each kind brings, and a used body refused.
(async () => {
  const kinds = [
    ['text', 'text/plain;charset=UTF-8', 'text'],
    [new URLSearchParams('a=1&b=2'),
     'application/x-www-form-urlencoded;charset=UTF-8', 'a=1&b=2'],
    [new Uint8Array([104, 105]), null, 'hi'],
    [new Uint16Array([0x6968]).buffer, null, 'hi'],
    [new Blob(['blob'], { type: 'text/x' }), 'text/x', 'blob'],
  ];
  for (const [body, type, text] of kinds) {
    const req = new Request('http://a.test/', { method: 'POST', body });
    assert.strictEqual(req.headers.get('content-type'), type);
    assert.strictEqual(await req.text(), text);
    assert.strictEqual(req.bodyUsed, true);
    await assert.rejects(req.text(), /Body is unusable/);
    assert.throws(() => req.clone(), /already been consumed/);
    assert.throws(() => new Request(req), /already been used/);
  }
  // Bytes are copied when the request is made.
  const bytes = new Uint8Array([1, 2]);
  const req = new Request('http://a.test/', { method: 'POST', body: bytes });
  bytes[0] = 9;
  assert.deepStrictEqual(new Uint8Array(await req.arrayBuffer()), new Uint8Array([1, 2]));

  // A stream body needs duplex; a Request made from another takes its body.
  const streamed = new Request('http://a.test/', {
    method: 'POST', duplex: 'half',
    body: new ReadableStream({ start(c) { c.enqueue(new Uint8Array([65])); c.close(); } }),
  });
  const moved = new Request(streamed);
  assert.strictEqual(streamed.bodyUsed, true);
  assert.strictEqual(await moved.text(), 'A');

  // clone() gives both copies the same bytes.
  const original = new Request('http://a.test/', {
    method: 'POST', duplex: 'half',
    body: new ReadableStream({ start(c) { c.enqueue(new Uint8Array([66, 67])); c.close(); } }),
    headers: { x: '1' },
  });
  const copy = original.clone();
  copy.headers.set('x', '2');
  assert.strictEqual(original.headers.get('x'), '1');
  assert.deepStrictEqual([await original.text(), await copy.text()], ['BC', 'BC']);

  // The request's signal follows the given one, and a clone's follows it.
  const ac = new AbortController();
  const signalled = new Request('http://a.test/', { signal: ac.signal });
  const clone = signalled.clone();
  assert.notStrictEqual(signalled.signal, ac.signal);
  assert.strictEqual(signalled.signal.aborted, false);
  ac.abort(new Error('why'));
  assert.strictEqual(signalled.signal.aborted, true);
  assert.strictEqual(clone.signal.reason.message, 'why');
  const pre = new Request('http://a.test/', { signal: AbortSignal.abort('r') });
  assert.strictEqual(pre.signal.reason, 'r');
})().then(require('../common').mustCall());
