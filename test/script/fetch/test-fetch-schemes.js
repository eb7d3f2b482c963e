'use strict';
// fetch of the schemes that need no network, the bad ports, and the globals.

const assert = require('assert');
const { mustCall } = require('../common');

// The global fetch is an operation; the classes are lazy, configurable,
// non-enumerable, and replaced by an assignment.
{
  const fetchDesc = Object.getOwnPropertyDescriptor(globalThis, 'fetch');
  assert.deepStrictEqual([fetchDesc.writable, fetchDesc.enumerable, fetchDesc.configurable],
                         [true, true, true]);
  for (const name of ['FormData', 'Headers', 'Request', 'Response']) {
    const desc = Object.getOwnPropertyDescriptor(globalThis, name);
    assert.strictEqual(typeof desc.get, 'function', name);
    assert.strictEqual(desc.enumerable, false);
    assert.strictEqual(desc.configurable, true);
  }
  const { Response } = globalThis;
  assert.strictEqual(typeof Response, 'function');
  globalThis.Response = 1;
  assert.strictEqual(globalThis.Response, 1);
  globalThis.Response = Response;
}

async function failure(url, init) {
  const err = await fetch(url, init).then(() => assert.fail(`${url} resolved`), (e) => e);
  assert(err instanceof TypeError, `${url}: ${err}`);
  assert.strictEqual(err.message, 'fetch failed');
  return err.cause.message;
}

(async () => {
  // data: URLs, by the standard's processor.
  const data = [
    ['data:,Hello%2C%20World!', 'text/plain;charset=US-ASCII', 'Hello, World!'],
    ['data:text/plain;base64,SGVsbG8=', 'text/plain', 'Hello'],
    ['data:text/plain;base64,SGVs bG8', 'text/plain', 'Hello'],
    ['data:;Base64,SGk=', 'text/plain;charset=US-ASCII', 'Hi'],
    ['data:text/html;charset=utf-8 ; base64 ,SGk', 'text/html;charset=utf-8', 'Hi'],
    ['data:application/json,{"a":1}#frag', 'application/json', '{"a":1}'],
    ['data:text/x;charset="utf-8",%E2%82%AC', 'text/x;charset=utf-8', '€'],
    ['data:bogus type,x', 'text/plain;charset=US-ASCII', 'x'],
    ['data:;base64,SGk', 'text/plain;charset=US-ASCII', 'Hi'],
    ['data:x/y;a=b;base64,SGk', 'x/y;a=b', 'Hi'],
  ];
  for (const [url, type, text] of data) {
    const r = await fetch(url);
    assert.strictEqual(r.status, 200, url);
    assert.strictEqual(r.statusText, 'OK');
    assert.strictEqual(r.headers.get('content-type'), type, url);
    if (text !== undefined) assert.strictEqual(await r.text(), text, url);
  }
  for (const url of ['data:text/plain', 'data:;base64,S', 'data:;base64,SGk==',
                     'data:;base64,S*k='])
    assert.strictEqual(await failure(url), 'failed to fetch the data URL', url);
  const binary = await fetch('data:application/octet-stream;base64,AP8A');
  assert.deepStrictEqual(new Uint8Array(await binary.arrayBuffer()), new Uint8Array([0, 255, 0]));
  assert.strictEqual(binary.url, 'data:application/octet-stream;base64,AP8A');

  // blob: URLs through the object-URL store.
  const url = URL.createObjectURL(new Blob(['blob body'], { type: 'text/x' }));
  const r = await fetch(url);
  assert.deepStrictEqual([r.status, r.statusText, r.headers.get('content-length'),
                          r.headers.get('content-type'), await r.text()],
                         [200, 'OK', '9', 'text/x', 'blob body']);
  assert.strictEqual(await failure(`${url}?q`), 'NetworkError when attempting to fetch resource.');
  assert.strictEqual(await failure(url, { method: 'POST', body: 'x' }), 'invalid method');
  URL.revokeObjectURL(url);
  assert.strictEqual(await failure(url), 'invalid method');

  // Refused schemes and ports.
  const refused = [
    ['about:blank', 'about scheme is not supported'],
    ['file:///etc/hostname', 'not implemented... yet...'],
    ['ftp://a.test/', 'unknown scheme'],
    ['ws://a.test/', 'unknown scheme'],
    ['http://127.0.0.1:22/', 'bad port'],
    ['http://127.0.0.1:6666/', 'bad port'],
    ['https://127.0.0.1:10080/', 'bad port'],
  ];
  for (const [target, message] of refused)
    assert.strictEqual(await failure(target), message, target);

  // Bad input rejects with the Request constructor's errors, not "fetch failed".
  await assert.rejects(fetch('not a url'), /Failed to parse URL from not a url/);
  await assert.rejects(fetch('data:,x', { method: 'GET', body: 'x' }), /cannot have body/);
  await assert.rejects(fetch(), /1 argument required/);
  // An aborted signal rejects with its reason.
  const reason = new Error('stop');
  await assert.rejects(fetch('data:,x', { signal: AbortSignal.abort(reason) }), (e) => e === reason);
  await assert.rejects(fetch('data:,x', { signal: AbortSignal.abort() }), { name: 'AbortError' });

  // The stack of a failure is the caller's.
  const err = await fetch('about:x').catch((e) => e);
  assert.match(err.stack, /test-fetch-schemes\.js/);
})().then(mustCall());
