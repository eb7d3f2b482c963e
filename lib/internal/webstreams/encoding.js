'use strict';

const {
  ObjectDefineProperties,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  SymbolToStringTag,
  Uint8Array,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');

const { isArrayBuffer, isArrayBufferView } = require('internal/util/types');
const { TextEncoder, TextDecoder } = require('internal/encoding');
const { TransformStream } = require('internal/webstreams/transformstream');
const { kState, kType, customInspect } = require('internal/webstreams/util');

// U+FFFD for a high surrogate left over at the end of the text.
const kReplacement = new Uint8Array([0xef, 0xbf, 0xbd]);

function isHighSurrogate(code) {
  return code >= 0xd800 && code <= 0xdbff;
}

class TextEncoderStream {
  constructor() {
    this[kType] = 'TextEncoderStream';
    const encoder = new TextEncoder();
    // A surrogate pair split between two chunks is joined before encoding.
    let pending = '';
    this[kState] = {
      transform: new TransformStream({
        transform(chunk, controller) {
          let text = pending + `${chunk}`;
          pending = '';
          if (text.length > 0 &&
              isHighSurrogate(StringPrototypeCharCodeAt(text,
                                                        text.length - 1))) {
            pending = StringPrototypeSlice(text, -1);
            text = StringPrototypeSlice(text, 0, -1);
          }
          if (text.length > 0) controller.enqueue(encoder.encode(text));
        },
        flush(controller) {
          if (pending !== '') controller.enqueue(new Uint8Array(kReplacement));
        },
      }),
    };
  }

  get encoding() {
    if (this?.[kType] !== 'TextEncoderStream')
      throw new ERR_INVALID_THIS('TextEncoderStream');
    return 'utf-8';
  }

  get readable() {
    if (this?.[kType] !== 'TextEncoderStream')
      throw new ERR_INVALID_THIS('TextEncoderStream');
    return this[kState].transform.readable;
  }

  get writable() {
    if (this?.[kType] !== 'TextEncoderStream')
      throw new ERR_INVALID_THIS('TextEncoderStream');
    return this[kState].transform.writable;
  }

  [kInspect](depth, options) {
    return customInspect(this, 'TextEncoderStream', {
      encoding: 'utf-8',
      readable: this[kState].transform.readable,
      writable: this[kState].transform.writable,
    }, depth, options);
  }
}

class TextDecoderStream {
  constructor(label = 'utf-8', options = undefined) {
    this[kType] = 'TextDecoderStream';
    const decoder = new TextDecoder(label, options);
    this[kState] = {
      decoder,
      transform: new TransformStream({
        transform(chunk, controller) {
          if (!isArrayBuffer(chunk) && !isArrayBufferView(chunk)) {
            throw new ERR_INVALID_ARG_TYPE(
              'chunk', ['ArrayBuffer', 'ArrayBufferView'], chunk);
          }
          const text = decoder.decode(chunk, { stream: true });
          if (text !== '') controller.enqueue(text);
        },
        flush(controller) {
          const text = decoder.decode();
          if (text !== '') controller.enqueue(text);
        },
      }),
    };
  }

  get encoding() {
    if (this?.[kType] !== 'TextDecoderStream')
      throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kState].decoder.encoding;
  }

  get fatal() {
    if (this?.[kType] !== 'TextDecoderStream')
      throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kState].decoder.fatal;
  }

  get ignoreBOM() {
    if (this?.[kType] !== 'TextDecoderStream')
      throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kState].decoder.ignoreBOM;
  }

  get readable() {
    if (this?.[kType] !== 'TextDecoderStream')
      throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kState].transform.readable;
  }

  get writable() {
    if (this?.[kType] !== 'TextDecoderStream')
      throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kState].transform.writable;
  }

  [kInspect](depth, options) {
    const { decoder, transform } = this[kState];
    return customInspect(this, 'TextDecoderStream', {
      encoding: decoder.encoding,
      fatal: decoder.fatal,
      ignoreBOM: decoder.ignoreBOM,
      readable: transform.readable,
      writable: transform.writable,
    }, depth, options);
  }
}

ObjectDefineProperties(TextEncoderStream.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'TextEncoderStream' },
  encoding: kEnumerableProperty,
  readable: kEnumerableProperty,
  writable: kEnumerableProperty,
});

ObjectDefineProperties(TextDecoderStream.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'TextDecoderStream' },
  encoding: kEnumerableProperty,
  fatal: kEnumerableProperty,
  ignoreBOM: kEnumerableProperty,
  readable: kEnumerableProperty,
  writable: kEnumerableProperty,
});

module.exports = {
  TextEncoderStream,
  TextDecoderStream,
};
