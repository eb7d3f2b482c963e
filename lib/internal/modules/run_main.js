'use strict';

// Runs the user's entry point through the CommonJS loader, or hands it to
// the ES module loader when the entry is an ES module.

const {
  StringPrototypeEndsWith,
} = primordials;

const { getOptionValue } = require('internal/options');
const {
  handleProcessExit,
} = require('internal/modules/esm/handle_process_exit');
const path = require('path');

function resolveMainPath(main) {
  const { Module, toRealPath } = require('internal/modules/cjs/loader');
  let mainPath = Module._findPath(path.resolve(main), null, true);
  if (!mainPath) return;
  if (!getOptionValue('--preserve-symlinks-main'))
    mainPath = toRealPath(mainPath);
  return mainPath;
}

function shouldUseESMLoader(mainPath) {
  const userLoaders = getOptionValue('--experimental-loader');
  if (userLoaders && userLoaders.length > 0) return true;
  if (getOptionValue('--experimental-specifier-resolution') === 'vorn')
    return true;
  if (mainPath && StringPrototypeEndsWith(mainPath, '.mjs')) return true;
  if (!mainPath || StringPrototypeEndsWith(mainPath, '.cjs')) return false;
  const { readPackageScope } = require('internal/modules/cjs/loader');
  const pkg = readPackageScope(mainPath);
  return !!pkg && pkg.data.type === 'module';
}

function runMainESM(mainPath) {
  const { loadESM } = require('internal/process/esm_loader');
  const { pathToFileURL } = require('internal/url');
  const main = path.isAbsolute(mainPath) ?
    pathToFileURL(mainPath).href : mainPath;
  return handleMainPromise(loadESM((esmLoader) => {
    return esmLoader.import(main, undefined, { __proto__: null });
  }));
}

function executeUserEntryPoint(main = process.argv[1]) {
  const resolvedMain = resolveMainPath(main);
  if (shouldUseESMLoader(resolvedMain)) {
    runMainESM(resolvedMain || main);
  } else {
    const { Module } = require('internal/modules/cjs/loader');
    Module._load(main, null, true);
  }
}

// While the entry's promise is pending, an exit means a top-level await that
// never settled: exit code 13 unless one was set (process.exit() drops the
// listener).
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
