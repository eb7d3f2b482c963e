'use strict';

// Internal invariants of the builtin scripts. A failure here is a fault of
// the runtime, never of the user's code, and says so in its message.

let error;
function lazyError() {
  error ??= require('internal/errors').codes.ERR_INTERNAL_ASSERTION;
  return error;
}

function assert(value, message) {
  if (!value) {
    const ERR_INTERNAL_ASSERTION = lazyError();
    throw new ERR_INTERNAL_ASSERTION(message);
  }
}

function fail(message) {
  const ERR_INTERNAL_ASSERTION = lazyError();
  throw new ERR_INTERNAL_ASSERTION(message);
}

assert.fail = fail;

module.exports = assert;
