'use strict';

const {
  DateNow,
  MathTrunc,
  NumberIsNaN,
  ObjectDefineProperties,
  SymbolToStringTag,
} = primordials;

const { Blob } = require('internal/blob');
const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');
const {
  codes: {
    ERR_INVALID_THIS,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');
const { validateDictionary } = require('internal/validators');

let utilInspect;

class File extends Blob {
  #name;
  #lastModified;

  constructor(fileBits, fileName, options) {
    if (arguments.length < 2)
      throw new ERR_MISSING_ARGS('fileBits', 'fileName');
    validateDictionary(options, 'options');
    super(fileBits, options);
    let { lastModified } = options ?? {};
    if (lastModified !== undefined) {
      // A timestamp in whole milliseconds; what is no number is 0.
      lastModified = +lastModified;
      if (NumberIsNaN(lastModified)) lastModified = 0;
      lastModified = MathTrunc(lastModified);
    } else {
      lastModified = DateNow();
    }
    this.#name = `${fileName}`;
    this.#lastModified = lastModified;
  }

  get name() {
    if (!(#name in this)) throw new ERR_INVALID_THIS('File');
    return this.#name;
  }

  get lastModified() {
    if (!(#name in this)) throw new ERR_INVALID_THIS('File');
    return this.#lastModified;
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;
    utilInspect ??= require('internal/util/inspect');
    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };
    return `File ${utilInspect.inspect({
      size: this.size,
      type: this.type,
      name: this.#name,
      lastModified: this.#lastModified,
    }, opts)}`;
  }
}

ObjectDefineProperties(File.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'File' },
  name: kEnumerableProperty,
  lastModified: kEnumerableProperty,
});

module.exports = { File };
