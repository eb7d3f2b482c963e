'use strict';
// The header list fetch hands the dispatcher, exactly and in order, for
// requests that add nothing (http and https), mixed with requests whose
// headers, method, cache mode or referrer change what is added; each kind
// twice, so that the first plain request of a scheme and the later ones
// are both seen, and a dispatcher that changes the list it was given
// changes no later request. Then the origin and path of each address in
// turn, bad ports among them, the same ones again and again.

const assert = require('assert');

const kDispatcher = Symbol.for('tolva.globalDispatcher.1');
const seen = [];
const targets = [];
const recorder = {
  dispatch(opts, handler) {
    seen.push([...opts.headers]);
    targets.push([opts.origin, opts.path]);
    opts.headers.push('x-added-by-dispatcher', '1');
    opts.headers[1] = 'changed';
    handler.onError(new Error('not sent'));
    return true;
  },
};

const base = ['accept', '*/*', 'accept-language', '*', 'user-agent', 'tolva'];
const http = [...base, 'accept-encoding', 'gzip, deflate'];
const https = [...base, 'accept-encoding', 'br, gzip, deflate'];

// [url, init (undefined: fetch(url) alone), headers the dispatcher gets]
const cases = [
  ['http://h.test/', undefined, http],
  ['https://h.test/', undefined, https],
  ['http://h.test/a', {}, http],
  ['http://h.test/', { headers: { 'X-A': 'b' } }, ['X-A', 'b', ...http]],
  ['http://h.test/', { method: 'POST' }, ['content-length', '0', ...http]],
  ['http://h.test/', { method: 'PUT' }, ['content-length', '0', ...http]],
  ['http://h.test/', { method: 'DELETE' }, http],
  ['http://h.test/', { method: 'POST', body: 'abc' },
   ['content-type', 'text/plain;charset=UTF-8', 'content-length', '3', ...http]],
  ['http://h.test/', { cache: 'no-store' },
   [...http.slice(0, 6), 'pragma', 'no-cache', 'cache-control', 'no-cache', ...http.slice(6)]],
  ['http://h.test/', { cache: 'no-cache' },
   [...http.slice(0, 6), 'cache-control', 'max-age=0', ...http.slice(6)]],
  ['http://h.test/', { referrer: 'http://r.test/p' }, ['referer', 'http://r.test/p', ...http]],
  ['https://h.test/', { headers: { accept: 'text/x' } },
   ['accept', 'text/x', ...https.slice(2)]],
  ['http://h.test/', { headers: { range: 'bytes=0-1' } },
   ['range', 'bytes=0-1', ...base, 'accept-encoding', 'identity']],
];

(async () => {
  globalThis[kDispatcher] = recorder;
  for (let round = 0; round < 2; round++) {
    for (const [url, init, expected] of cases) {
      seen.length = 0;
      await assert.rejects(init === undefined ? fetch(url) : fetch(url, init),
                           (err) => err.message === 'fetch failed' && err.cause.message === 'not sent');
      assert.deepStrictEqual(seen, [expected], `${url} ${JSON.stringify(init)}`);
    }
  }

  // [url, origin and path dispatched, or null for a refused port]
  const addresses = [
    ['http://h.test/a?q=1#f', ['http://h.test', '/a?q=1']],
    ['http://h.test/a?q=1#f', ['http://h.test', '/a?q=1']],
    ['http://h.test:25/', null],
    ['http://h.test:25/', null],
    ['http://o.test:8080/b/c', ['http://o.test:8080', '/b/c']],
    ['http://h.test/a?q=1#f', ['http://h.test', '/a?q=1']],
    ['https://h.test:443/x', ['https://h.test', '/x']],
    ['http://h.test:25/', null],
    ['https://h.test:443/x', ['https://h.test', '/x']],
  ];
  for (let round = 0; round < 2; round++) {
    for (const [url, target] of addresses) {
      targets.length = 0;
      const failed = await (round === 0 ? fetch(url) : fetch(new Request(url))).catch((err) => err);
      assert.strictEqual(failed.message, 'fetch failed');
      assert.strictEqual(failed.cause.message, target === null ? 'bad port' : 'not sent', url);
      assert.deepStrictEqual(targets, target === null ? [] : [target], url);
    }
  }
})().then(() => {}, (err) => {
  console.error(err);
  process.exit(1);
});
