'use strict';

// The public legacy name of the stream socket over a script stream.
module.exports = require('internal/js_stream_socket');
process.emitWarning(
  'The _stream_wrap module is deprecated.',
  'DeprecationWarning', 'DEP0125');
