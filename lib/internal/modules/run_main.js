'use strict';

// Runs the user's entry point. Until the ES module loader lands every entry
// goes through the CommonJS loader.

const { handleProcessExit } = require('internal/process/per_thread');

function executeUserEntryPoint(main = process.argv[1]) {
  const { Module } = require('internal/modules/cjs/loader');
  Module._load(main, null, true);
}

// Settles the process for the promise of an ES module entry: an unsettled
// top-level await ends with exit code 13.
async function handleMainPromise(promise) {
  process.on('exit', handleProcessExit);
  try {
    return await promise;
  } finally {
    process.off('exit', handleProcessExit);
  }
}

module.exports = {
  executeUserEntryPoint,
  handleMainPromise,
};
