'use strict';
// The web stream globals: present in order, interface-like, the same
// classes as "stream/web"; and the "stream/consumers" readers.

const assert = require('assert');
const { Readable } = require('stream');
const web = require('stream/web');
const consumers = require('stream/consumers');
const { mustCall } = require('../common.js');

const names = [
  'ReadableStream', 'ReadableStreamDefaultReader', 'ReadableStreamBYOBReader',
  'ReadableStreamBYOBRequest', 'ReadableByteStreamController',
  'ReadableStreamDefaultController', 'TransformStream',
  'TransformStreamDefaultController', 'WritableStream',
  'WritableStreamDefaultWriter', 'WritableStreamDefaultController',
  'ByteLengthQueuingStrategy', 'CountQueuingStrategy', 'TextEncoderStream',
  'TextDecoderStream', 'CompressionStream', 'DecompressionStream',
];

const keys = Reflect.ownKeys(globalThis);
const positions = names.map((name) => keys.indexOf(name));
assert(positions.every((p, i) => p >= 0 && (i === 0 || p > positions[i - 1])),
       `out of order: ${positions}`);
for (const name of names) {
  assert.strictEqual(Object.getOwnPropertyDescriptor(globalThis, name).enumerable, false, name);
  assert.strictEqual(globalThis[name], web[name], name);
  const desc = Object.getOwnPropertyDescriptor(globalThis, name);
  assert.strictEqual(desc.writable, true, name);
  assert.strictEqual(desc.configurable, true, name);
  assert.strictEqual(globalThis[name].name, name);
}

async function main() {
  const body = () => new ReadableStream({
    start(c) {
      c.enqueue(new TextEncoder().encode('{"a":'));
      c.enqueue(new TextEncoder().encode('"é"}'));
      c.close();
    },
  });
  assert.strictEqual(await consumers.text(body()), '{"a":"é"}');
  assert.deepStrictEqual(await consumers.json(body()), { a: 'é' });
  assert.strictEqual((await consumers.buffer(body())).toString(), '{"a":"é"}');
  const ab = await consumers.arrayBuffer(body());
  assert(ab instanceof ArrayBuffer);
  assert.strictEqual(ab.byteLength, 10);
  assert.strictEqual(await consumers.text(Readable.from(['x', 'y'])), 'xy');
  const blob = await consumers.blob(body());
  assert.strictEqual(await blob.text(), '{"a":"é"}');
  assert.strictEqual(await consumers.text(blob.stream()), '{"a":"é"}');
  await assert.rejects(consumers.json(Readable.from(['{'])), SyntaxError);
}

main().then(mustCall());
