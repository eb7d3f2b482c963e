'use strict';

// Import assertions: the asserted type must match what the format needs.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ObjectCreate,
  ObjectValues,
  ObjectPrototypeHasOwnProperty,
} = primordials;
const { validateString } = require('internal/validators');
const {
  ERR_IMPORT_ASSERTION_TYPE_FAILED,
  ERR_IMPORT_ASSERTION_TYPE_MISSING,
  ERR_IMPORT_ASSERTION_TYPE_UNSUPPORTED,
} = require('internal/errors').codes;

// The type of everything imported without an assertion.
const kImplicitAssertType = 'javascript';

const formatTypeMap = {
  '__proto__': null,
  'builtin': kImplicitAssertType,
  'commonjs': kImplicitAssertType,
  'json': 'json',
  'module': kImplicitAssertType,
  'wasm': kImplicitAssertType,
};

// The types that must be asserted explicitly.
const supportedAssertionTypes = ArrayPrototypeFilter(
  ObjectValues(formatTypeMap),
  (type) => type !== kImplicitAssertType);

function validateAssertions(url, format,
                            importAssertions = ObjectCreate(null)) {
  const validType = formatTypeMap[format];

  switch (validType) {
    case undefined:
      // Formats not in the table yet pass, so that new ones can come.
      return true;
    case kImplicitAssertType:
      if (!ObjectPrototypeHasOwnProperty(importAssertions, 'type'))
        return true;
      return handleInvalidType(url, importAssertions.type);
    case importAssertions.type:
      return true;
    default:
      if (!ObjectPrototypeHasOwnProperty(importAssertions, 'type'))
        throw new ERR_IMPORT_ASSERTION_TYPE_MISSING(url, validType);
      return handleInvalidType(url, importAssertions.type);
  }
}

function handleInvalidType(url, type) {
  validateString(type, 'type');
  if (!ArrayPrototypeIncludes(supportedAssertionTypes, type))
    throw new ERR_IMPORT_ASSERTION_TYPE_UNSUPPORTED(type);
  throw new ERR_IMPORT_ASSERTION_TYPE_FAILED(url, type);
}

module.exports = {
  kImplicitAssertType,
  validateAssertions,
};
