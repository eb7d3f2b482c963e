'use strict';

// Older id of the same class, kept for code that still requires it.
module.exports = require('internal/streams/passthrough');
