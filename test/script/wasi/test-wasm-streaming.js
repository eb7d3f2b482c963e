// Flags: --expose-internals
'use strict';
// WebAssembly.compileStreaming and instantiateStreaming over fetch from a
// local server: the response checks, bodies in pieces, and failures.

const assert = require('assert');
const http = require('http');
const { internalBinding } = require('internal/test/binding');
const { watBytes } = require('../../fixtures/wasi/wat.js');
const { mustCall } = require('../common.js');

const bytes = watBytes(
  '(module (func (export "answer") (result i32) (i32.const 42)))');

const routes = {
  '/ok': (res) => {
    res.writeHead(200, { 'content-type': 'application/wasm' });
    // In three pieces, the last after a pause.
    res.write(bytes.subarray(0, 5));
    res.write(bytes.subarray(5, 10));
    setTimeout(() => res.end(bytes.subarray(10)), 20);
  },
  '/charset': (res) => {
    res.writeHead(200, { 'content-type': 'application/wasm; charset=utf-8' });
    res.end(bytes);
  },
  '/missing': (res) => {
    res.writeHead(404, { 'content-type': 'application/wasm' });
    res.end(bytes);
  },
  '/cut': (res) => {
    res.writeHead(200, { 'content-type': 'application/wasm',
                         'content-length': bytes.length * 2 });
    res.write(bytes);
    setTimeout(() => res.destroy(), 20);
  },
};
const server = http.createServer((req, res) => routes[req.url](res));

server.listen(0, '127.0.0.1', mustCall(async () => {
  const base = `http://127.0.0.1:${server.address().port}`;

  const module = await WebAssembly.compileStreaming(fetch(`${base}/ok`));
  assert.strictEqual(new WebAssembly.Instance(module).exports.answer(), 42);
  const { instance } =
    await WebAssembly.instantiateStreaming(await fetch(`${base}/ok`));
  assert.strictEqual(instance.exports.answer(), 42);

  const used = await fetch(`${base}/ok`);
  await used.arrayBuffer();
  for (const [source, expected] of [
    [fetch(`${base}/charset`), {
      name: 'TypeError', code: 'ERR_WEBASSEMBLY_RESPONSE',
      message: "WebAssembly response has unsupported MIME type " +
               "'application/wasm; charset=utf-8'",
    }],
    [fetch(`${base}/missing`), {
      code: 'ERR_WEBASSEMBLY_RESPONSE',
      message: 'WebAssembly response has status code 404',
    }],
    [used, {
      code: 'ERR_WEBASSEMBLY_RESPONSE',
      message: 'WebAssembly response body has already been used',
    }],
    [new Response(bytes), {
      code: 'ERR_WEBASSEMBLY_RESPONSE',
      message: /unsupported MIME type 'null'|unsupported MIME type/,
    }],
    [{}, { code: 'ERR_INVALID_ARG_TYPE', message: /"source"/ }],
    [Promise.resolve({ status: 200 }), { code: 'ERR_INVALID_ARG_TYPE' }],
    // A null body gives the compiler no bytes at all.
    [new Response(null, { headers: { 'content-type': 'application/wasm' } }),
     { name: 'CompileError' }],
  ]) {
    await assert.rejects(WebAssembly.compileStreaming(source), expected);
  }
  // A body that breaks off mid-way rejects with the stream's error.
  await assert.rejects(WebAssembly.compileStreaming(fetch(`${base}/cut`)),
                       (err) => err instanceof Error);

  // The wrapper's push: views give exactly their bytes, other values are
  // refused.
  const binding = internalBinding('wasm_web_api');
  binding.setImplementation(mustCall((streamState, source) => {
    assert.throws(() => streamState.push('x'), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: 'chunk must be an ArrayBufferView or an ArrayBuffer',
    });
    const padded = new Uint8Array(bytes.length + 8);
    padded.set(bytes, 4);
    streamState.push(new Uint8Array(padded.buffer, 4, bytes.length));
    streamState.finish();
  }));
  const direct = await WebAssembly.compileStreaming(Promise.resolve({}));
  assert.strictEqual(new WebAssembly.Instance(direct).exports.answer(), 42);
  server.close();
  server.closeAllConnections();
}));

// Without fetch there is no streaming compilation either.
{
  const { spawnSync } = require('child_process');
  const child = spawnSync(process.execPath, [
    '--no-experimental-fetch', '-e',
    'WebAssembly.compileStreaming({}).catch((e) => console.log(e.message))',
  ], { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.match(child.stdout, /not set up/);
}
