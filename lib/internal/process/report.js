'use strict';

// process.report: diagnostic reports on request, on a signal, on uncaught
// exceptions and on fatal errors, and the settings that govern them.

const {
  JSONParse,
  StringPrototypeIncludes,
} = primordials;

const {
  ERR_INVALID_ARG_VALUE,
  ERR_SYNTHETIC,
} = require('internal/errors').codes;
const {
  validateBoolean,
  validateObject,
  validateSignalName,
  validateString,
} = require('internal/validators');

const nr = internalBinding('report');

// Names and directories become paths: a NUL would cut them short.
function validatePathText(value, name) {
  validateString(value, name);
  if (StringPrototypeIncludes(value, '\u0000')) {
    throw new ERR_INVALID_ARG_VALUE(name, value,
                                    'must be a string without null bytes');
  }
}

// An error of the caller's own, or one made here so that the report shows
// the caller's stack.
function reportError(err) {
  if (err === undefined) return new ERR_SYNTHETIC();
  validateObject(err, 'err');
  return err;
}

const report = {
  writeReport(file, err) {
    if (typeof file === 'object' && file !== null) {
      err = file;
      file = undefined;
    } else if (file !== undefined) {
      validatePathText(file, 'file');
    }
    err = reportError(err);
    return nr.writeReport('JavaScript API', 'API', file, err);
  },
  getReport(err) {
    err = reportError(err);
    return JSONParse(nr.getReport(err));
  },
  get directory() {
    return nr.getDirectory();
  },
  set directory(dir) {
    validatePathText(dir, 'directory');
    nr.setDirectory(dir);
  },
  get filename() {
    return nr.getFilename();
  },
  set filename(name) {
    validatePathText(name, 'filename');
    nr.setFilename(name);
  },
  get compact() {
    return nr.getCompact();
  },
  set compact(b) {
    validateBoolean(b, 'compact');
    nr.setCompact(b);
  },
  get signal() {
    return nr.getSignal();
  },
  set signal(sig) {
    validateSignalName(sig, 'signal');
    removeSignalHandler();
    addSignalHandler(sig);
    nr.setSignal(sig);
  },
  get reportOnFatalError() {
    return nr.shouldReportOnFatalError();
  },
  set reportOnFatalError(trigger) {
    validateBoolean(trigger, 'trigger');
    nr.setReportOnFatalError(trigger);
  },
  get reportOnSignal() {
    return nr.shouldReportOnSignal();
  },
  set reportOnSignal(trigger) {
    validateBoolean(trigger, 'trigger');
    nr.setReportOnSignal(trigger);
    removeSignalHandler();
    addSignalHandler();
  },
  get reportOnUncaughtException() {
    return nr.shouldReportOnUncaughtException();
  },
  set reportOnUncaughtException(trigger) {
    validateBoolean(trigger, 'trigger');
    nr.setReportOnUncaughtException(trigger);
  },
};

function removeSignalHandler() {
  const sig = nr.getSignal();
  if (sig) process.removeListener(sig, signalHandler);
}

function addSignalHandler(sig) {
  if (nr.shouldReportOnSignal()) {
    if (typeof sig !== 'string') sig = nr.getSignal();
    process.on(sig, signalHandler);
  }
}

function signalHandler(sig) {
  nr.writeReport(sig, 'Signal', null, '');
}

module.exports = {
  addSignalHandler,
  report,
};
