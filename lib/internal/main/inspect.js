'use strict';

// Not in this build yet: say so and exit rather than do nothing.

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

prepareMainThreadExecution();
markBootstrapComplete();

process._rawDebug('vorn: the debugger client (inspect) is not available in this build');
process.exit(9);
