'use strict';

const { RegExpPrototypeExec } = primordials;

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

prepareMainThreadExecution(true);

markBootstrapComplete();

// Values of the legacy RegExp statics left by bootstrap must not reach user
// code.
RegExpPrototypeExec(/^/, '');

// Looked up now, so that a module preloaded with --require can replace it.
require('internal/modules/cjs/loader').Module.runMain(process.argv[1]);
