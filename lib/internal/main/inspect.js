'use strict';

// `vorn inspect`: the terminal debugger.

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

prepareMainThreadExecution();
markBootstrapComplete();

process.nextTick(() => {
  require('internal/debugger/inspect').start();
});
