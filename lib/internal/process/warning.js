'use strict';

const {
  ArrayIsArray,
  Error,
  ErrorCaptureStackTrace,
  ErrorPrototypeToString,
  ObjectGetOwnPropertyDescriptor,
  ObjectIsExtensible,
  ObjectPrototypeHasOwnProperty,
  String,
  StringPrototypeEndsWith,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const { validateString } = require('internal/validators');

// Per-thread printer state: the --redirect-warnings target (computed once;
// the empty string means stderr), its descriptor, and the hint flag.
let fs;
let fd;
let warningFile;
let traceWarningHelperShown = false;

function resetForSerialization() {
  if (fd !== undefined) {
    process.removeListener('exit', closeFdOnExit);
  }
  fd = undefined;
  warningFile = undefined;
  traceWarningHelperShown = false;
}

function lazyOption() {
  // The option is read at the first warning, never while bootstrapping.
  if (warningFile === undefined) {
    const { getOptionValue } = require('internal/options');
    warningFile = getOptionValue('--redirect-warnings');
  }
  return warningFile;
}

function writeOut(message) {
  try {
    const { error } = require('internal/console/global');
    error(message);
  } catch {
    // A failing stderr is tolerated.
  }
}

function closeFdOnExit() {
  try {
    fs.closeSync(fd);
  } catch {
    // The process is ending; nothing else can be done.
  }
}

function writeToFile(message) {
  if (fd === undefined) {
    try {
      fs = require('fs');
      fd = fs.openSync(warningFile, 'a');
    } catch {
      // Not writable (or no file system in this build): stderr instead.
      return writeOut(message);
    }
    process.on('exit', closeFdOnExit);
  }
  try {
    fs.appendFileSync(fd, `${message}\n`);
  } catch {
    writeOut(message);
  }
}

function baseName(path) {
  const slash = StringPrototypeLastIndexOf(path, '/');
  return slash === -1 ? path : StringPrototypeSlice(path, slash + 1);
}

function onWarning(warning) {
  if (!(warning instanceof Error)) return;
  const isDeprecation = warning.name === 'DeprecationWarning';
  if (isDeprecation && process.noDeprecation) return;
  const trace = process.traceProcessWarnings ||
                (isDeprecation && process.traceDeprecation);
  let msg = `(${process.release.name}:${process.pid}) `;
  if (warning.code)
    msg += `[${warning.code}] `;
  if (trace && warning.stack) {
    msg += `${warning.stack}`;
  } else {
    msg +=
      typeof warning.toString === 'function' ?
        `${warning.toString()}` :
        ErrorPrototypeToString(warning);
  }
  if (typeof warning.detail === 'string') {
    msg += `\n${warning.detail}`;
  }
  if (!trace && !traceWarningHelperShown) {
    const flag = isDeprecation ? '--trace-deprecation' : '--trace-warnings';
    let argv0 = baseName(process.argv0 || '') || 'vorn';
    if (StringPrototypeEndsWith(argv0, '.exe'))
      argv0 = StringPrototypeSlice(argv0, 0, -4);
    msg += `\n(Use \`${argv0} ${flag} ...\` to show where the warning ` +
           'was created)';
    traceWarningHelperShown = true;
  }
  const warningFile = lazyOption();
  if (warningFile) {
    return writeToFile(msg);
  }
  writeOut(msg);
}

// process.emitWarning(warning[, type[, code]][, ctor])
// process.emitWarning(warning[, options])
function emitWarning(warning, type, code, ctor) {
  let detail;
  if (type !== null && typeof type === 'object' && !ArrayIsArray(type)) {
    ctor = type.ctor;
    code = type.code;
    if (typeof type.detail === 'string')
      detail = type.detail;
    type = type.type || 'Warning';
  } else if (typeof type === 'function') {
    ctor = type;
    code = undefined;
    type = 'Warning';
  }
  if (type !== undefined)
    validateString(type, 'type');
  if (typeof code === 'function') {
    ctor = code;
    code = undefined;
  } else if (code !== undefined) {
    validateString(code, 'code');
  }

  if (typeof warning === 'string') {
    warning = createWarningObject(warning, type, code, ctor, detail);
  } else if (!(warning instanceof Error)) {
    throw new ERR_INVALID_ARG_TYPE('warning', ['Error', 'string'], warning);
  }
  if (warning.name === 'DeprecationWarning') {
    if (process.noDeprecation)
      return;
    if (process.throwDeprecation) {
      // Thrown on the next tick so that warnings emitted before it are
      // printed first.
      return process.nextTick(() => {
        throw warning;
      });
    }
  }
  process.nextTick(doEmitWarning, warning);
}

function emitWarningSync(warning) {
  process.emit('warning', createWarningObject(warning));
}

function isErrorStackTraceLimitWritable() {
  const desc = ObjectGetOwnPropertyDescriptor(Error, 'stackTraceLimit');
  if (desc === undefined) return ObjectIsExtensible(Error);
  return ObjectPrototypeHasOwnProperty(desc, 'writable') ?
    desc.writable : desc.set !== undefined;
}

function createWarningObject(warning, type, code, ctor, detail) {
  // The stack is captured below from the right frame, so the constructor
  // need not collect one.
  let userStackTraceLimit;
  const limitWritable = isErrorStackTraceLimitWritable();
  if (limitWritable) {
    userStackTraceLimit = Error.stackTraceLimit;
    Error.stackTraceLimit = 0;
  }
  // eslint-disable-next-line no-restricted-syntax
  warning = new Error(warning);
  if (limitWritable) Error.stackTraceLimit = userStackTraceLimit;
  warning.name = String(type || 'Warning');
  if (code !== undefined) warning.code = code;
  if (detail !== undefined) warning.detail = detail;
  ErrorCaptureStackTrace(warning, ctor || process.emitWarning);
  return warning;
}

function doEmitWarning(warning) {
  process.emit('warning', warning);
}

module.exports = {
  emitWarning,
  emitWarningSync,
  onWarning,
  resetForSerialization,
};
