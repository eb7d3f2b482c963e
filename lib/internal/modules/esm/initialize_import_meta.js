'use strict';

// The default import.meta initializer: `url`, and with
// --experimental-import-meta-resolve an async `resolve`.

const { getOptionValue } = require('internal/options');
const experimentalImportMetaResolve =
  getOptionValue('--experimental-import-meta-resolve');

function createImportMetaResolve(defaultParentUrl) {
  return async function resolve(specifier, parentUrl = defaultParentUrl) {
    const { esmLoader } = require('internal/process/esm_loader');
    try {
      ({ url: specifier } = await esmLoader.resolve(specifier, parentUrl));
    } catch (error) {
      // A directory names itself.
      if (error?.code === 'ERR_UNSUPPORTED_DIR_IMPORT') return error.url;
      throw error;
    }
    return specifier;
  };
}

function initializeImportMeta(meta, context) {
  const { url } = context;
  if (experimentalImportMetaResolve) meta.resolve = createImportMetaResolve(url);
  meta.url = url;
  return meta;
}

module.exports = {
  initializeImportMeta,
};
