'use strict';

// The thread's ES module loader, the isolate's import() and import.meta
// callbacks, and loadESM, which runs the custom loaders once before its
// callback.

const {
  ObjectCreate,
} = primordials;

const { ESMLoader } = require('internal/modules/esm/loader');
const {
  hasUncaughtExceptionCaptureCallback,
} = require('internal/process/execution');
const { pathToFileURL } = require('internal/url');
const { getOptionValue } = require('internal/options');

// The isolate's import() and import.meta callbacks hand over to the
// referrer's own callbacks in the module binding's callbackMap.
const {
  importModuleDynamicallyCallback,
  initializeImportMetaObject,
} = require('internal/vm');

const esmLoader = new ESMLoader();

// Custom loaders are added once, even when the main module runs again.
let customLoadersAdded = false;

async function initializeLoader() {
  if (customLoadersAdded) return;
  const userLoaders = getOptionValue('--experimental-loader');
  if (userLoaders.length === 0) return;

  let cwd;
  try {
    cwd = process.cwd() + '/';
  } catch {
    cwd = '/';
  }
  const parentURL = pathToFileURL(cwd).href;

  // The loader modules come from a loader of their own, with the default
  // hooks only, so that they share no instances with user code.
  const internalEsmLoader = new ESMLoader();
  const loaders = await internalEsmLoader.import(
    userLoaders,
    parentURL,
    ObjectCreate(null),
  );
  esmLoader.addCustomLoaders(loaders);
  customLoadersAdded = true;
}

async function loadESM(callback) {
  try {
    await initializeLoader();
    await callback(esmLoader);
  } catch (err) {
    if (hasUncaughtExceptionCaptureCallback()) {
      process._fatalException(err);
      return;
    }
    internalBinding('errors').triggerUncaughtException(
      err,
      true, /* fromPromise */
    );
  }
}

module.exports = {
  esmLoader,
  importModuleDynamicallyCallback,
  initializeImportMetaObject,
  loadESM,
};
