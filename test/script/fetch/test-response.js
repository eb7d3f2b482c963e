'use strict';
// Response: the constructor's checks, the statics, clone by tee and the body
// mixin's readers used once.

const assert = require('assert');
const { mustCall } = require('../common');

// Constructor checks.
{
  const cases = [
    [[null, { status: 199 }], RangeError],
    [[null, { status: 600 }], RangeError],
    [[null, { status: 200.5 }], RangeError],
    [[null, { statusText: 'bad\nline' }], /Invalid statusText/],
    [[null, { statusText: '\u0100' }], TypeError],
    [['body', { status: 204 }], /Invalid response status code 204/],
    [['body', { status: 304 }], /Invalid response status code 304/],
    [[null, { headers: [['a']] }], TypeError],
    [[null, 5], TypeError],
  ];
  for (const [args, error] of cases)
    assert.throws(() => new Response(...args), error, JSON.stringify(args));
  const r = new Response(null, { status: 299, statusText: 'Fine', headers: { a: 'b' } });
  assert.deepStrictEqual(
    [r.status, r.statusText, r.ok, r.type, r.url, r.redirected, r.body, r.headers.get('a')],
    [299, 'Fine', true, 'default', '', false, null, 'b']);
  assert.strictEqual(new Response(null, { status: 204 }).status, 204);
  assert.strictEqual(new Response('', { status: 404 }).ok, false);
}

// Statics.
{
  const e = Response.error();
  assert.deepStrictEqual([e.type, e.status, e.statusText, e.body], ['error', 0, '', null]);
  for (const status of [301, 302, 303, 307, 308]) {
    const r = Response.redirect('http://a.test/x y', status);
    assert.strictEqual(r.status, status);
    assert.strictEqual(r.headers.get('location'), 'http://a.test/x%20y');
  }
  assert.strictEqual(Response.redirect('http://a.test/').status, 302);
  assert.throws(() => Response.redirect('http://a.test/', 200), RangeError);
  assert.throws(() => Response.redirect('not a url'), /Failed to parse URL/);
  assert.throws(() => Response.json(undefined), /not JSON serializable/);
  assert.throws(() => Response.json(1n), TypeError);
  const j = Response.json({ a: [1] }, { status: 201, headers: { 'content-type': 'text/json' } });
  assert.strictEqual(j.status, 201);
  assert.strictEqual(j.headers.get('content-type'), 'text/json');
  assert.throws(() => Response.json({}, { status: 204 }), TypeError);
}

(async () => {
  // Each reader, and the second use of a body.
  const readers = [
    ['text', (v) => v, 'héllo'],
    ['json', (v) => v, { a: 1 }, '{"a":1}'],
    ['arrayBuffer', (v) => Buffer.from(v).toString(), 'héllo'],
    ['blob', async (v) => `${v.type}|${await v.text()}`, 'text/plain;charset=utf-8|héllo'],
  ];
  for (const [method, view, expected, source = 'héllo'] of readers) {
    const r = new Response(source, { headers: { 'content-type': 'text/plain;charset=UTF-8' } });
    assert.deepStrictEqual(await view(await r[method]()), expected, method);
    assert.strictEqual(r.bodyUsed, true);
    for (const again of ['text', 'arrayBuffer', 'json', 'blob', 'formData'])
      await assert.rejects(r[again](), /Body is unusable/, `${method} then ${again}`);
  }
  // A byte order mark is dropped by text() and json().
  assert.strictEqual(await new Response(new Uint8Array([0xEF, 0xBB, 0xBF, 0x41])).text(), 'A');
  await assert.rejects(new Response('{').json(), SyntaxError);
  // An empty body reads as nothing.
  assert.strictEqual(await new Response().text(), '');
  assert.strictEqual((await new Response(null).arrayBuffer()).byteLength, 0);

  // A locked or read stream is no body for a new Response, nor readable.
  const stream = new ReadableStream();
  stream.getReader();
  assert.throws(() => new Response(stream), /disturbed or locked/);
  const r = new Response('abc');
  r.body.getReader();
  await assert.rejects(r.text(), /Body is unusable/);
  assert.throws(() => r.clone(), /already been consumed/);

  // clone() tees: both readers get every byte, in any order of reading.
  const chunks = ['a', 'bb', 'ccc'];
  const source = new ReadableStream({
    pull(c) {
      if (chunks.length === 0) c.close();
      else c.enqueue(new TextEncoder().encode(chunks.shift()));
    },
  });
  const a = new Response(source, { status: 202, headers: { x: 'y' } });
  const b = a.clone();
  assert.deepStrictEqual([b.status, b.headers.get('x')], [202, 'y']);
  assert.strictEqual(await b.text(), 'abbccc');
  assert.strictEqual(await a.text(), 'abbccc');
  const c = new Response('same');
  const d = c.clone();
  const [x, y] = await Promise.all([c.arrayBuffer(), d.arrayBuffer()]);
  assert.notStrictEqual(x, y);
  assert.strictEqual(Buffer.from(y).toString(), 'same');

  // An async iterable (a Node stream, say) makes a body too.
  const { Readable } = require('stream');
  assert.strictEqual(await new Response(Readable.from([Buffer.from('it'), 'er'])).text(), 'iter');
})().then(mustCall());
