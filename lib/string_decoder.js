'use strict';

// Turns a sequence of byte chunks into strings without splitting a
// multi-byte character: the bytes of a character cut at a chunk's end are
// held in the decoder's native state until the next chunk completes it.

const {
  ArrayBufferIsView,
  ObjectDefineProperties,
  Symbol,
  TypedArrayPrototypeSubarray,
} = primordials;

const { Buffer } = require('buffer');
const {
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_THIS,
  ERR_UNKNOWN_ENCODING,
} = require('internal/errors').codes;
const internalUtil = require('internal/util');
const {
  kIncompleteCharactersStart,
  kIncompleteCharactersEnd,
  kMissingBytes,
  kBufferedBytes,
  kEncodingField,
  kSize,
  decode,
  flush,
  encodings,
} = internalBinding('string_decoder');

const kNativeDecoder = Symbol('kNativeDecoder');

// The numeric encoding values, by name.
const encodingsMap = { __proto__: null };
for (let i = 0; i < encodings.length; ++i)
  encodingsMap[encodings[i]] = i;

// The buffer module's own isEncoding, to tell whether user code replaced it.
const isEncoding = Buffer[internalUtil.kIsEncodingSymbol];

function normalizeEncoding(enc) {
  const nenc = internalUtil.normalizeEncoding(enc);
  if (nenc === undefined) {
    if (Buffer.isEncoding === isEncoding || !Buffer.isEncoding(enc))
      throw new ERR_UNKNOWN_ENCODING(enc);
    return enc;
  }
  return nenc;
}

// The value stored in the native state. A name that only a replaced
// Buffer.isEncoding accepts has no decodable value ("buffer" is not text,
// anything else would decode as ASCII by accident), so it is refused here
// rather than left to the native decoder.
function encodingValueOf(name) {
  const value = encodingsMap[name];
  if (value === undefined || value === encodingsMap.buffer)
    throw new ERR_UNKNOWN_ENCODING(name);
  return value;
}

function StringDecoder(encoding) {
  this.encoding = normalizeEncoding(encoding);
  const value = encodingValueOf(this.encoding);
  this[kNativeDecoder] = Buffer.alloc(kSize);
  this[kNativeDecoder][kEncodingField] = value;
}

function nativeDecoderOf(decoder) {
  const state = decoder?.[kNativeDecoder];
  if (state === undefined)
    throw new ERR_INVALID_THIS('StringDecoder');
  return state;
}

StringDecoder.prototype.write = function write(buf) {
  if (typeof buf === 'string')
    return buf;
  if (!ArrayBufferIsView(buf))
    throw new ERR_INVALID_ARG_TYPE('buf',
                                   ['Buffer', 'TypedArray', 'DataView'],
                                   buf);
  return decode(nativeDecoderOf(this), buf);
};

// After end() the decoder is fresh and can take new input.
StringDecoder.prototype.end = function end(buf) {
  let ret = '';
  if (buf !== undefined)
    ret = this.write(buf);
  const state = nativeDecoderOf(this);
  if (state[kBufferedBytes] > 0)
    ret += flush(state);
  return ret;
};

// Legacy: drops whatever is held and decodes `buf` from `offset`.
StringDecoder.prototype.text = function text(buf, offset) {
  const state = nativeDecoderOf(this);
  state[kMissingBytes] = 0;
  state[kBufferedBytes] = 0;
  return this.write(buf.slice(offset));
};

ObjectDefineProperties(StringDecoder.prototype, {
  lastChar: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      return TypedArrayPrototypeSubarray(nativeDecoderOf(this),
                                         kIncompleteCharactersStart,
                                         kIncompleteCharactersEnd);
    },
  },
  lastNeed: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      return nativeDecoderOf(this)[kMissingBytes];
    },
  },
  lastTotal: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      const state = nativeDecoderOf(this);
      return state[kBufferedBytes] + state[kMissingBytes];
    },
  },
});

module.exports = {
  StringDecoder,
};
