'use strict';

// The layer through which the loaders and "vm" reach the binding's
// compileFunction and isContext.

const {
  ArrayPrototypeForEach,
} = primordials;

const {
  compileFunction,
  isContext: _isContext,
} = internalBinding('contextify');
const {
  validateArray,
  validateBoolean,
  validateBuffer,
  validateFunction,
  validateObject,
  validateString,
  validateStringArray,
  validateUint32,
} = require('internal/validators');
const {
  ERR_INVALID_ARG_TYPE,
  ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING,
} = require('internal/errors').codes;

// The run timeout in milliseconds, -1 for none; 0 is out of range.
function getTimeoutOption(options) {
  const { timeout } = options;
  if (timeout === undefined) return -1;
  validateUint32(timeout, 'options.timeout', true);
  return timeout;
}

const kAllowArray = { __proto__: null, allowArray: true };

function isContext(object) {
  validateObject(object, 'object', kAllowArray);

  return _isContext(object);
}

function internalCompileFunction(code, params, options) {
  validateString(code, 'code');
  if (params !== undefined) {
    validateStringArray(params, 'params');
  }

  const {
    filename = '',
    columnOffset = 0,
    lineOffset = 0,
    cachedData = undefined,
    produceCachedData = false,
    parsingContext = undefined,
    contextExtensions = [],
    importModuleDynamically,
  } = options;

  validateString(filename, 'options.filename');
  validateUint32(columnOffset, 'options.columnOffset');
  validateUint32(lineOffset, 'options.lineOffset');
  if (cachedData !== undefined)
    validateBuffer(cachedData, 'options.cachedData');
  validateBoolean(produceCachedData, 'options.produceCachedData');
  if (parsingContext !== undefined) {
    if (
      typeof parsingContext !== 'object' ||
      parsingContext === null ||
      !isContext(parsingContext)
    ) {
      throw new ERR_INVALID_ARG_TYPE(
        'options.parsingContext',
        'Context',
        parsingContext,
      );
    }
  }
  validateArray(contextExtensions, 'options.contextExtensions');
  // Only objects can stand on a function's scope chain.
  ArrayPrototypeForEach(contextExtensions, (extension, i) => {
    const name = `options.contextExtensions[${i}]`;
    validateObject(extension, name,
                   { __proto__: null, allowArray: true, allowFunction: true });
  });

  const result = compileFunction(
    code,
    filename,
    lineOffset,
    columnOffset,
    cachedData,
    produceCachedData,
    parsingContext,
    contextExtensions,
    params,
  );

  if (produceCachedData) {
    result.function.cachedDataProduced = result.cachedDataProduced;
  }

  if (result.cachedData) {
    result.function.cachedData = result.cachedData;
  }

  if (importModuleDynamically !== undefined) {
    validateFunction(importModuleDynamically,
                     'options.importModuleDynamically');
    const { importModuleDynamicallyWrap } = require('internal/vm/module');
    const { callbackMap } = internalBinding('module_wrap');
    const wrapped = importModuleDynamicallyWrap(importModuleDynamically);
    const func = result.function;
    callbackMap.set(result.cacheKey, {
      importModuleDynamically: (s, _k, i) => wrapped(s, func, i),
    });
  }

  return result;
}

// The isolate's import() and import.meta callbacks until the ES module
// loader brings its own: the referrer's callbacks in the module binding's
// callbackMap, registered by "vm", decide.
function getModuleFromWrap(wrap) {
  return require('internal/vm/module').getModuleFromWrap(wrap);
}

function initializeImportMetaObject(wrap, meta) {
  const { callbackMap } = internalBinding('module_wrap');
  const callbacks = callbackMap.get(wrap);
  if (callbacks?.initializeImportMeta !== undefined) {
    callbacks.initializeImportMeta(meta, getModuleFromWrap(wrap) || wrap);
  }
}

async function importModuleDynamicallyCallback(wrap, specifier, assertions) {
  // Module functions of the CommonJS loader are known by their file.
  if (typeof wrap === 'string') {
    const { importFromCommonJS } = require('internal/modules/cjs/loader');
    return importFromCommonJS(specifier, wrap, assertions);
  }
  const { callbackMap } = internalBinding('module_wrap');
  const callbacks = callbackMap.get(wrap);
  if (callbacks?.importModuleDynamically !== undefined) {
    return callbacks.importModuleDynamically(
      specifier, getModuleFromWrap(wrap) || wrap, assertions);
  }
  throw new ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING();
}

module.exports = {
  getTimeoutOption,
  importModuleDynamicallyCallback,
  initializeImportMetaObject,
  internalCompileFunction,
  isContext,
};
