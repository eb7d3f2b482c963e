'use strict';

// `vorn --test [paths]`: run the test files and print one TAP report.

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { getOptionValue } = require('internal/options');

prepareMainThreadExecution(false);
markBootstrapComplete();

const { isUsingInspector, run } = require('internal/test_runner/runner');
const { reportToStdout } = require('internal/test_runner/utils');

let concurrency = true;
let inspectPort;

if (isUsingInspector()) {
  process.emitWarning('Using the inspector with --test forces running at a concurrency of 1. ' +
                      'Use the inspectPort option to run with concurrency');
  concurrency = 1;
  inspectPort = process.debugPort;
}

const tapStream = run({ __proto__: null, concurrency, inspectPort, watch: getOptionValue('--watch') });
reportToStdout(tapStream);

// A file fails when its child does; the lines re-emitted from inside a file
// (which carry their YAML as text) decide nothing on their own, so a failing
// todo test passes as it does in its own process.
const onFail = (data) => {
  if (data.details?.yaml !== undefined || 'todo' in data) return;
  tapStream.removeListener('test:fail', onFail);
  process.exitCode = 1;
};
tapStream.on('test:fail', onFail);
