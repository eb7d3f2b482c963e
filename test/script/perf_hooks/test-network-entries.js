'use strict';

// An HTTP request over TCP, a DNS lookup and a query each give one entry
// of their type while observed, and none once nobody observes.

const assert = require('assert');
const { mustCall } = require('../common');
const dns = require('dns');
const http = require('http');
const { PerformanceObserver } = require('perf_hooks');

const entries = [];
const obs = new PerformanceObserver((list) => entries.push(...list.getEntries()));
obs.observe({ entryTypes: ['http', 'net', 'dns'] });

const server = http.createServer((req, res) => {
  res.setHeader('x-test', '1');
  res.end('ok');
});

server.listen(0, '127.0.0.1', mustCall(() => {
  const { port } = server.address();
  http.get({ host: '127.0.0.1', port, path: '/p', agent: false }, mustCall((res) => {
    res.resume();
    res.on('end', mustCall(() => {
      dns.lookup('localhost', mustCall((err) => {
        assert.ifError(err);
        dns.promises.lookup('localhost').then(mustCall(() => {
          setImmediate(mustCall(check));
        }));
      }));
    }));
  }));
}));

function check() {
  server.close();
  const byName = (type, name) =>
    entries.filter((e) => e.entryType === type && e.name === name);

  const [client] = byName('http', 'HttpClient');
  assert.strictEqual(byName('http', 'HttpClient').length, 1);
  assert.strictEqual(client.detail.req.method, 'GET');
  assert.strictEqual(client.detail.req.url, 'http://127.0.0.1/p');
  assert.strictEqual(client.detail.res.statusCode, 200);
  assert(client.duration >= 0);

  const [request] = byName('http', 'HttpRequest');
  assert.strictEqual(byName('http', 'HttpRequest').length, 1);
  assert.strictEqual(request.detail.req.url, '/p');
  assert.strictEqual(request.detail.res.statusCode, 200);
  assert.strictEqual(request.detail.res.headers['x-test'], '1');

  const connects = byName('net', 'connect');
  assert.strictEqual(connects.length, 1);
  assert.strictEqual(connects[0].detail.host, '127.0.0.1');

  const lookups = byName('dns', 'lookup');
  assert.strictEqual(lookups.length, 2);
  assert.strictEqual(lookups[0].detail.hostname, 'localhost');
  assert(Array.isArray(lookups[0].detail.addresses));

  // Unobserved: no more entries.
  obs.disconnect();
  const count = entries.length;
  dns.lookup('localhost', mustCall(() => {
    setImmediate(mustCall(() => assert.strictEqual(entries.length, count)));
  }));
}
