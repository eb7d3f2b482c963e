'use strict';

// Prepares a main-thread context that an embedder bootstrapped itself, the
// way the entry scripts do before user code runs. No start-up path of the
// runtime runs it; an embedder compiles and calls it with the bootstrap
// parameters (process, require, internalBinding, primordials).

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

prepareMainThreadExecution();
markBootstrapComplete();
