'use strict';

// Re-export process as a builtin module.
module.exports = process;
