'use strict';

// Reads package.json texts once per path for both module resolvers.

const { SafeMap } = primordials;
const { internalModuleReadJSON } = internalBinding('fs');

const cache = new SafeMap();

// { string, containsKeys }; `string` is undefined when the file is unreadable.
function read(jsonPath) {
  const cached = cache.get(jsonPath);
  if (cached !== undefined) return cached;

  const { 0: string, 1: containsKeys } = internalModuleReadJSON(jsonPath);
  if (string !== undefined) {
    const { getPolicyManifest, pathToFileURLText } =
      require('internal/modules/cjs/helpers');
    const manifest = getPolicyManifest();
    if (manifest) manifest.assertIntegrity(pathToFileURLText(jsonPath), string);
  }
  const result = { string, containsKeys: containsKeys === true };
  cache.set(jsonPath, result);
  return result;
}

module.exports = { read };
