'use strict';

// Helpers shared by the test tree, the file runner and the reporter.

const {
  RegExp,
  RegExpPrototypeExec,
} = primordials;
const { basename } = require('path');
const { createDeferredPromise } = require('internal/util');
const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_TEST_FAILURE,
  },
  kIsVornError,
} = require('internal/errors');

const kMultipleCallbackInvocations = 'multipleCallbackInvocations';
const kRegExpPattern = /^\/(.*)\/([a-z]*)$/;
const kSupportedFileExtensions = /\.[cm]?js$/;
const kTestFilePattern = /((^test(-.+)?)|(.+[.\-_]test))\.[cm]?js$/;

function doesPathMatchFilter(p) {
  return RegExpPrototypeExec(kTestFilePattern, basename(p)) !== null;
}

function isSupportedFileType(p) {
  return RegExpPrototypeExec(kSupportedFileExtensions, p) !== null;
}

function isTestFailureError(err) {
  return err !== null && typeof err === 'object' &&
    err.code === 'ERR_TEST_FAILURE' && kIsVornError in err;
}

// The callback of a test written in the done-callback style: the first call
// settles the test, the second throws once, later calls are ignored.
function createDeferredCallback() {
  let calledCount = 0;
  const { promise, resolve, reject } = createDeferredPromise();

  const cb = (err) => {
    calledCount++;

    if (calledCount > 1) {
      if (calledCount === 2) {
        throw new ERR_TEST_FAILURE('callback invoked multiple times',
                                   kMultipleCallbackInvocations);
      }
      return;
    }

    if (err) return reject(err);
    resolve();
  };

  return { promise, cb };
}

// "/re/flags" is a regular expression with flags, any other text the
// pattern itself.
function convertStringToRegExp(str, name) {
  const match = RegExpPrototypeExec(kRegExpPattern, str);
  const pattern = match?.[1] ?? str;
  const flags = match?.[2] || '';

  try {
    return new RegExp(pattern, flags);
  } catch (err) {
    const msg = err?.message;
    throw new ERR_INVALID_ARG_VALUE(
      name,
      str,
      `is an invalid regular expression.${msg ? ` ${msg}` : ''}`,
    );
  }
}

// The report goes to stdout; a reader that went away (`vorn t.js | head`)
// ends it quietly while the tests run on to their exit code.
function reportToStdout(reporter) {
  reporter.pipe(process.stdout);
  process.stdout.on('error', function onStdoutError(err) {
    if (err?.code !== 'EPIPE') {
      process.stdout.removeListener('error', onStdoutError);
      throw err;
    }
    reporter.unpipe(process.stdout);
    reporter.resume();
  });
}

module.exports = {
  convertStringToRegExp,
  createDeferredCallback,
  doesPathMatchFilter,
  isSupportedFileType,
  isTestFailureError,
  reportToStdout,
};
