'use strict';

const {
  ObjectDefineProperties,
  SymbolToStringTag,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');

const { isArrayBuffer, isArrayBufferView } = require('internal/util/types');
const {
  newReadableStreamFromStreamReadable,
  newWritableStreamFromStreamWritable,
} = require('internal/webstreams/adapters');
const { kState, kType, customInspect } = require('internal/webstreams/util');

let zlib;
function lazyZlib() {
  zlib ??= require('zlib');
  return zlib;
}

// Only bytes go in; a string or other value errors the stream.
function checkChunk(chunk) {
  if (!isArrayBuffer(chunk) && !isArrayBufferView(chunk)) {
    throw new ERR_INVALID_ARG_TYPE(
      'chunk', ['ArrayBuffer', 'ArrayBufferView'], chunk);
  }
}

function makePair(self, type, handle) {
  self[kType] = type;
  self[kState] = {
    readable: newReadableStreamFromStreamReadable(handle),
    writable: newWritableStreamFromStreamWritable(handle, checkChunk),
  };
}

function formatOf(format) {
  format = `${format}`;
  if (format !== 'deflate' && format !== 'gzip' && format !== 'deflate-raw')
    throw new ERR_INVALID_ARG_VALUE('format', format);
  return format;
}

class CompressionStream {
  constructor(format) {
    format = formatOf(format);
    const z = lazyZlib();
    makePair(this, 'CompressionStream',
             format === 'deflate' ? z.createDeflate() :
               format === 'gzip' ? z.createGzip() : z.createDeflateRaw());
  }

  get readable() {
    if (this?.[kType] !== 'CompressionStream')
      throw new ERR_INVALID_THIS('CompressionStream');
    return this[kState].readable;
  }

  get writable() {
    if (this?.[kType] !== 'CompressionStream')
      throw new ERR_INVALID_THIS('CompressionStream');
    return this[kState].writable;
  }

  [kInspect](depth, options) {
    return customInspect(this, 'CompressionStream', this[kState],
                         depth, options);
  }
}

class DecompressionStream {
  constructor(format) {
    format = formatOf(format);
    const z = lazyZlib();
    makePair(this, 'DecompressionStream',
             format === 'deflate' ? z.createInflate() :
               format === 'gzip' ? z.createGunzip() : z.createInflateRaw());
  }

  get readable() {
    if (this?.[kType] !== 'DecompressionStream')
      throw new ERR_INVALID_THIS('DecompressionStream');
    return this[kState].readable;
  }

  get writable() {
    if (this?.[kType] !== 'DecompressionStream')
      throw new ERR_INVALID_THIS('DecompressionStream');
    return this[kState].writable;
  }

  [kInspect](depth, options) {
    return customInspect(this, 'DecompressionStream', this[kState],
                         depth, options);
  }
}

for (const cls of [CompressionStream, DecompressionStream]) {
  ObjectDefineProperties(cls.prototype, {
    [SymbolToStringTag]: { __proto__: null, configurable: true,
                           value: cls.name },
    readable: kEnumerableProperty,
    writable: kEnumerableProperty,
  });
}

module.exports = {
  CompressionStream,
  DecompressionStream,
};
