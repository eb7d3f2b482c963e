'use strict';

// The WebIDL DOMException. Its state lives in a weak map rather than on the
// instance, so that the getters can tell real instances from look-alikes.

const {
  ErrorCaptureStackTrace,
  ErrorPrototype,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  SafeMap,
  SafeSet,
  SafeWeakMap,
  SymbolToStringTag,
  TypeError,
} = primordials;

function throwInvalidThisError(Base, type) {
  const err = new Base();
  const key = 'ERR_INVALID_THIS';
  ObjectDefineProperties(err, {
    message: {
      __proto__: null,
      value: `Value of "this" must be of ${type}`,
      enumerable: false,
      writable: true,
      configurable: true,
    },
    toString: {
      __proto__: null,
      value() {
        return `${this.name} [${key}]: ${this.message}`;
      },
      enumerable: false,
      writable: true,
      configurable: true,
    },
  });
  err.code = key;
  throw err;
}

const internalsMap = new SafeWeakMap();
const nameToCodeMap = new SafeMap();

// The names the standard retired: their instances report code 0.
const disusedNamesSet = new SafeSet()
  .add('DOMStringSizeError')
  .add('NoDataAllowedError')
  .add('ValidationError');

class DOMException {
  constructor(message = '', options = 'Error') {
    ErrorCaptureStackTrace(this);

    if (options && typeof options === 'object') {
      const { name } = options;
      internalsMap.set(this, {
        message: `${message}`,
        name: `${name}`,
      });

      if ('cause' in options) {
        ObjectDefineProperty(this, 'cause', {
          __proto__: null,
          value: options.cause,
          configurable: true,
          writable: true,
          enumerable: false,
        });
      }
    } else {
      internalsMap.set(this, {
        message: `${message}`,
        name: `${options}`,
      });
    }
  }

  get name() {
    const internals = internalsMap.get(this);
    if (internals === undefined) {
      throwInvalidThisError(TypeError, 'DOMException');
    }
    return internals.name;
  }

  get message() {
    const internals = internalsMap.get(this);
    if (internals === undefined) {
      throwInvalidThisError(TypeError, 'DOMException');
    }
    return internals.message;
  }

  get code() {
    const internals = internalsMap.get(this);
    if (internals === undefined) {
      throwInvalidThisError(TypeError, 'DOMException');
    }

    if (disusedNamesSet.has(internals.name)) {
      return 0;
    }

    const code = nameToCodeMap.get(internals.name);
    return code === undefined ? 0 : code;
  }
}

ObjectSetPrototypeOf(DOMException.prototype, ErrorPrototype);
ObjectDefineProperties(DOMException.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'DOMException' },
  name: { __proto__: null, enumerable: true, configurable: true },
  message: { __proto__: null, enumerable: true, configurable: true },
  code: { __proto__: null, enumerable: true, configurable: true },
});

// Name, constant and code, three to a row: a flat table and an indexed loop
// cost least in code that runs once per context.
const codes = [
  'IndexSizeError', 'INDEX_SIZE_ERR', 1,
  'DOMStringSizeError', 'DOMSTRING_SIZE_ERR', 2,
  'HierarchyRequestError', 'HIERARCHY_REQUEST_ERR', 3,
  'WrongDocumentError', 'WRONG_DOCUMENT_ERR', 4,
  'InvalidCharacterError', 'INVALID_CHARACTER_ERR', 5,
  'NoDataAllowedError', 'NO_DATA_ALLOWED_ERR', 6,
  'NoModificationAllowedError', 'NO_MODIFICATION_ALLOWED_ERR', 7,
  'NotFoundError', 'NOT_FOUND_ERR', 8,
  'NotSupportedError', 'NOT_SUPPORTED_ERR', 9,
  'InUseAttributeError', 'INUSE_ATTRIBUTE_ERR', 10,
  'InvalidStateError', 'INVALID_STATE_ERR', 11,
  'SyntaxError', 'SYNTAX_ERR', 12,
  'InvalidModificationError', 'INVALID_MODIFICATION_ERR', 13,
  'NamespaceError', 'NAMESPACE_ERR', 14,
  'InvalidAccessError', 'INVALID_ACCESS_ERR', 15,
  'ValidationError', 'VALIDATION_ERR', 16,
  'TypeMismatchError', 'TYPE_MISMATCH_ERR', 17,
  'SecurityError', 'SECURITY_ERR', 18,
  'NetworkError', 'NETWORK_ERR', 19,
  'AbortError', 'ABORT_ERR', 20,
  'URLMismatchError', 'URL_MISMATCH_ERR', 21,
  'QuotaExceededError', 'QUOTA_EXCEEDED_ERR', 22,
  'TimeoutError', 'TIMEOUT_ERR', 23,
  'InvalidNodeTypeError', 'INVALID_NODE_TYPE_ERR', 24,
  'DataCloneError', 'DATA_CLONE_ERR', 25,
];
const constants = { __proto__: null };
for (let i = 0; i < codes.length; i += 3) {
  const value = codes[i + 2];
  constants[codes[i + 1]] = { __proto__: null, enumerable: true, value };
  nameToCodeMap.set(codes[i], value);
}
ObjectDefineProperties(DOMException, constants);
ObjectDefineProperties(DOMException.prototype, constants);

exports.DOMException = DOMException;
