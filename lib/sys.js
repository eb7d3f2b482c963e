'use strict';

// The old name of "util", kept in the builtin table for programs that
// still name it.
module.exports = require('util');
process.emitWarning('sys is deprecated. Use util instead.',
                    'DeprecationWarning', 'DEP0025');
