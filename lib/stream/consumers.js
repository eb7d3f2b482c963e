'use strict';

// Whole-body readers for web streams, runtime streams and async iterables.

const {
  ArrayBufferPrototypeSlice,
  JSONParse,
} = primordials;

const { Buffer } = require('buffer');
const { TextDecoder } = require('internal/encoding');

async function collect(stream) {
  const chunks = [];
  for await (const chunk of stream) {
    chunks[chunks.length] = typeof chunk === 'string' ?
      Buffer.from(chunk) : chunk;
  }
  return chunks;
}

async function blob(stream) {
  const { Blob } = require('internal/blob');
  return new Blob(await collect(stream));
}

async function arrayBuffer(stream) {
  const buf = await buffer(stream);
  return ArrayBufferPrototypeSlice(buf.buffer, buf.byteOffset,
                                   buf.byteOffset + buf.byteLength);
}

async function buffer(stream) {
  return Buffer.concat(await collect(stream));
}

async function text(stream) {
  const decoder = new TextDecoder();
  let result = '';
  for await (const chunk of stream) {
    result += typeof chunk === 'string' ? chunk :
      decoder.decode(chunk, { stream: true });
  }
  return result + decoder.decode();
}

async function json(stream) {
  return JSONParse(await text(stream));
}

module.exports = {
  arrayBuffer,
  blob,
  buffer,
  text,
  json,
};
