'use strict';

// Argument checks shared by the builtin scripts. Each throws the coded error
// for the given name and is hidden from stacks, so that the error points at
// the public function the user called.

const {
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  NumberIsInteger,
  NumberIsNaN,
  NumberMAX_SAFE_INTEGER,
  NumberMIN_SAFE_INTEGER,
  NumberParseInt,
  ObjectPrototypeHasOwnProperty,
  RegExpPrototypeExec,
  String,
  StringPrototypeToUpperCase,
  StringPrototypeTrim,
} = primordials;

const {
  hideStackFrames,
  codes: {
    ERR_SOCKET_BAD_PORT,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_OUT_OF_RANGE,
    ERR_UNKNOWN_SIGNAL,
  },
} = require('internal/errors');
const { normalizeEncoding } = require('internal/util');
const {
  isAsyncFunction,
  isArrayBufferView,
} = require('internal/util/types');

let signals;
function lazySignals() {
  signals ??= internalBinding('constants').os.signals;
  return signals;
}

function isInt32(value) {
  return value === (value | 0);
}

function isUint32(value) {
  return value === (value >>> 0);
}

const octalReg = /^[0-7]+$/;
const modeDesc = 'must be a 32-bit unsigned integer or an octal string';

/**
 * A file mode given as a number or as an octal string ('755'); the default
 * replaces undefined and null.
 * @param {*} value
 * @param {string} name
 * @param {number} [def]
 * @returns {number}
 */
function parseFileMode(value, name, def) {
  value ??= def;
  if (typeof value === 'string') {
    if (RegExpPrototypeExec(octalReg, value) === null) {
      throw new ERR_INVALID_ARG_VALUE(name, value, modeDesc);
    }

    value = NumberParseInt(value, 8);
  }

  validateUint32(value, name);
  // -0 passes the check; the bindings take only +0.
  return value === 0 ? 0 : value;
}

const validateInteger = hideStackFrames(
  function validateInteger(value, name,
                           min = NumberMIN_SAFE_INTEGER,
                           max = NumberMAX_SAFE_INTEGER) {
    if (typeof value !== 'number')
      throw new ERR_INVALID_ARG_TYPE(name, 'number', value);
    if (!NumberIsInteger(value))
      throw new ERR_OUT_OF_RANGE(name, 'an integer', value);
    if (value < min || value > max)
      throw new ERR_OUT_OF_RANGE(name, `>= ${min} && <= ${max}`, value);
  },
);

const validateInt32 = hideStackFrames(
  function validateInt32(value, name, min = -2147483648, max = 2147483647) {
    if (typeof value !== 'number') {
      throw new ERR_INVALID_ARG_TYPE(name, 'number', value);
    }
    if (!NumberIsInteger(value)) {
      throw new ERR_OUT_OF_RANGE(name, 'an integer', value);
    }
    if (value < min || value > max) {
      throw new ERR_OUT_OF_RANGE(name, `>= ${min} && <= ${max}`, value);
    }
  },
);

const validateUint32 = hideStackFrames(
  function validateUint32(value, name, positive = false) {
    if (typeof value !== 'number') {
      throw new ERR_INVALID_ARG_TYPE(name, 'number', value);
    }
    if (!NumberIsInteger(value)) {
      throw new ERR_OUT_OF_RANGE(name, 'an integer', value);
    }
    const min = positive ? 1 : 0;
    const max = 4_294_967_295;
    if (value < min || value > max) {
      throw new ERR_OUT_OF_RANGE(name, `>= ${min} && <= ${max}`, value);
    }
  },
);

const validateString = hideStackFrames(function validateString(value, name) {
  if (typeof value !== 'string')
    throw new ERR_INVALID_ARG_TYPE(name, 'string', value);
});

// Without bounds any number passes, NaN included; with a bound, NaN fails.
const validateNumber = hideStackFrames(
  function validateNumber(value, name, min = undefined, max) {
    if (typeof value !== 'number')
      throw new ERR_INVALID_ARG_TYPE(name, 'number', value);

    if ((min != null && value < min) || (max != null && value > max) ||
        ((min != null || max != null) && NumberIsNaN(value))) {
      throw new ERR_OUT_OF_RANGE(
        name,
        `${min != null ? `>= ${min}` : ''}${min != null && max != null ?
          ' && ' : ''}${max != null ? `<= ${max}` : ''}`,
        value);
    }
  },
);

const validateOneOf = hideStackFrames(
  function validateOneOf(value, name, oneOf) {
    if (!ArrayPrototypeIncludes(oneOf, value)) {
      const allowed = ArrayPrototypeJoin(
        ArrayPrototypeMap(oneOf, (v) =>
          (typeof v === 'string' ? `'${v}'` : String(v))),
        ', ');
      const reason = 'must be one of: ' + allowed;
      throw new ERR_INVALID_ARG_VALUE(name, value, reason);
    }
  },
);

const validateBoolean = hideStackFrames(
  function validateBoolean(value, name) {
    if (typeof value !== 'boolean')
      throw new ERR_INVALID_ARG_TYPE(name, 'boolean', value);
  },
);

// Options are read as own properties only, so a polluted Object.prototype
// cannot switch them on.
function getOwnPropertyValueOrDefault(options, key, defaultValue) {
  return options == null || !ObjectPrototypeHasOwnProperty(options, key) ?
    defaultValue :
    options[key];
}

/**
 * @param {*} value
 * @param {string} name
 * @param {{
 *   allowArray?: boolean,
 *   allowFunction?: boolean,
 *   nullable?: boolean
 * }} [options]
 */
const validateObject = hideStackFrames(
  function validateObject(value, name, options = null) {
    const allowArray = getOwnPropertyValueOrDefault(options, 'allowArray', false);
    const allowFunction =
      getOwnPropertyValueOrDefault(options, 'allowFunction', false);
    const nullable = getOwnPropertyValueOrDefault(options, 'nullable', false);
    if ((!nullable && value === null) ||
        (!allowArray && ArrayIsArray(value)) ||
        (typeof value !== 'object' && (
          !allowFunction || typeof value !== 'function'
        ))) {
      throw new ERR_INVALID_ARG_TYPE(name, 'Object', value);
    }
  },
);

// An options bag of the web interfaces: anything but a primitive other than
// undefined and null.
const validateDictionary = hideStackFrames(
  function validateDictionary(value, name) {
    if (value != null && typeof value !== 'object' &&
        typeof value !== 'function') {
      throw new ERR_INVALID_ARG_TYPE(name, 'a dictionary', value);
    }
  },
);

const validateArray = hideStackFrames(
  function validateArray(value, name, minLength = 0) {
    if (!ArrayIsArray(value)) {
      throw new ERR_INVALID_ARG_TYPE(name, 'Array', value);
    }
    if (value.length < minLength) {
      const reason = `must be longer than ${minLength}`;
      throw new ERR_INVALID_ARG_VALUE(name, value, reason);
    }
  },
);

const validateStringArray = hideStackFrames(
  function validateStringArray(value, name) {
    validateArray(value, name);
    for (let i = 0; i < value.length; i++) {
      validateString(value[i], `${name}[${i}]`);
    }
  },
);

const validateBooleanArray = hideStackFrames(
  function validateBooleanArray(value, name) {
    validateArray(value, name);
    for (let i = 0; i < value.length; i++) {
      validateBoolean(value[i], `${name}[${i}]`);
    }
  },
);

const validateSignalName = hideStackFrames(
  function validateSignalName(signal, name = 'signal') {
    validateString(signal, name);
    const known = lazySignals();

    if (known[signal] === undefined) {
      if (known[StringPrototypeToUpperCase(signal)] !== undefined) {
        throw new ERR_UNKNOWN_SIGNAL(signal +
                                     ' (signals must use all capital letters)');
      }

      throw new ERR_UNKNOWN_SIGNAL(signal);
    }
  },
);

const validateBuffer = hideStackFrames(
  function validateBuffer(buffer, name = 'buffer') {
    if (!isArrayBufferView(buffer)) {
      throw new ERR_INVALID_ARG_TYPE(name,
                                     ['Buffer', 'TypedArray', 'DataView'],
                                     buffer);
    }
  },
);

const validateEncoding = hideStackFrames(
  function validateEncoding(data, encoding) {
    const normalizedEncoding = normalizeEncoding(encoding);
    const length = data.length;

    if (normalizedEncoding === 'hex' && length % 2 !== 0) {
      throw new ERR_INVALID_ARG_VALUE('encoding', encoding,
                                      `is invalid for data of length ${length}`);
    }
  },
);

/**
 * A port as a number or a numeric string: an integer from 0 (1 without
 * `allowZero`) to 65535.
 * @param {*} port
 * @param {string} [name]
 * @param {boolean} [allowZero]
 * @returns {number}
 */
const validatePort = hideStackFrames(
  function validatePort(port, name = 'Port', allowZero = true) {
    if ((typeof port !== 'number' && typeof port !== 'string') ||
        (typeof port === 'string' && StringPrototypeTrim(port).length === 0) ||
        +port !== (+port >>> 0) ||
        port > 0xFFFF ||
        (port === 0 && !allowZero)) {
      throw new ERR_SOCKET_BAD_PORT(name, port, allowZero);
    }
    return port | 0;
  },
);

const validateAbortSignal = hideStackFrames(
  function validateAbortSignal(signal, name) {
    if (signal !== undefined &&
        (signal === null ||
         typeof signal !== 'object' ||
         !('aborted' in signal))) {
      throw new ERR_INVALID_ARG_TYPE(name, 'AbortSignal', signal);
    }
  },
);

const validateFunction = hideStackFrames(
  function validateFunction(value, name) {
    if (typeof value !== 'function')
      throw new ERR_INVALID_ARG_TYPE(name, 'Function', value);
  },
);

const validatePlainFunction = hideStackFrames(
  function validatePlainFunction(value, name) {
    if (typeof value !== 'function' || isAsyncFunction(value))
      throw new ERR_INVALID_ARG_TYPE(name, 'Function', value);
  },
);

const validateUndefined = hideStackFrames(
  function validateUndefined(value, name) {
    if (value !== undefined)
      throw new ERR_INVALID_ARG_TYPE(name, 'undefined', value);
  },
);

const validateUnion = hideStackFrames(
  function validateUnion(value, name, union) {
    if (!ArrayPrototypeIncludes(union, value)) {
      const allowed = ArrayPrototypeJoin(
        ArrayPrototypeMap(union, (v) => `'${v}'`), '|');
      throw new ERR_INVALID_ARG_TYPE(name, `(${allowed})`, value);
    }
  },
);

module.exports = {
  isInt32,
  isUint32,
  parseFileMode,
  validateArray,
  validateStringArray,
  validateBooleanArray,
  validateBoolean,
  validateBuffer,
  validateDictionary,
  validateEncoding,
  validateFunction,
  validateInt32,
  validateInteger,
  validateNumber,
  validateObject,
  validateOneOf,
  validatePlainFunction,
  validatePort,
  validateSignalName,
  validateString,
  validateUint32,
  validateUndefined,
  validateUnion,
  validateAbortSignal,
};
