'use strict';

const {
  ObjectDefineProperties,
  ObjectDefineProperty,
  SymbolToStringTag,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
    ERR_MISSING_OPTION,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');

const {
  kState,
  kType,
  customInspect,
} = require('internal/webstreams/util');

// One size function per class, shared by every instance.
function byteLengthSize(chunk) {
  return chunk.byteLength;
}
ObjectDefineProperty(byteLengthSize, 'name', { __proto__: null,
                                               value: 'size' });

function countSize() {
  return 1;
}
ObjectDefineProperty(countSize, 'name', { __proto__: null, value: 'size' });

function readInit(init) {
  if (init === null || typeof init !== 'object')
    throw new ERR_INVALID_ARG_TYPE('init', 'Object', init);
  const highWaterMark = init.highWaterMark;
  if (highWaterMark === undefined)
    throw new ERR_MISSING_OPTION('init.highWaterMark');
  return +highWaterMark;
}

function makeStrategy(name, size) {
  const cls = {
    [name]: class {
      constructor(init) {
        this[kType] = name;
        this[kState] = { highWaterMark: readInit(init) };
      }

      get highWaterMark() {
        if (this?.[kType] !== name) throw new ERR_INVALID_THIS(name);
        return this[kState].highWaterMark;
      }

      get size() {
        if (this?.[kType] !== name) throw new ERR_INVALID_THIS(name);
        return size;
      }

      [kInspect](depth, options) {
        return customInspect(this, name, {
          highWaterMark: this[kState].highWaterMark,
        }, depth, options);
      }
    },
  }[name];
  ObjectDefineProperties(cls.prototype, {
    [SymbolToStringTag]: { __proto__: null, configurable: true,
                           value: name },
    highWaterMark: kEnumerableProperty,
    size: kEnumerableProperty,
  });
  return cls;
}

const ByteLengthQueuingStrategy =
  makeStrategy('ByteLengthQueuingStrategy', byteLengthSize);
const CountQueuingStrategy = makeStrategy('CountQueuingStrategy', countSize);

module.exports = {
  ByteLengthQueuingStrategy,
  CountQueuingStrategy,
};
