'use strict';

// Runs the user's entry point through the CommonJS loader, or hands it to
// the ES module loader when the entry is an ES module.

const {
  StringPrototypeEndsWith,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/loaders');
const { getOptionValue } = require('internal/options');
const { ERR_REQUIRE_ESM } = require('internal/errors').codes;
const { handleProcessExit } = require('internal/process/per_thread');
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
  if (!BuiltinModule.exists('internal/process/esm_loader')) {
    // No ES module loader in this build: refuse the entry with the error a
    // require of it gives, saying why.
    const err = new ERR_REQUIRE_ESM(mainPath, true);
    err.message += '\nThis build has no ES module loader: ES module entry ' +
      'points cannot run yet.';
    throw err;
  }
  const { loadESM } = require('internal/process/esm_loader');
  const { pathToFileURLText } = require('internal/modules/cjs/helpers');
  const main = path.isAbsolute(mainPath) ?
    pathToFileURLText(mainPath) : mainPath;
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
