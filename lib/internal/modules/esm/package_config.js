'use strict';

// Package configuration records of package.json files, by path. The ES
// module loader is not built yet; the CommonJS loader reads package scopes
// through this file for "imports".

const {
  JSONParse,
  ObjectPrototypeHasOwnProperty,
  SafeMap,
  StringPrototypeEndsWith,
  StringPrototypeSlice,
} = primordials;

const { ERR_INVALID_PACKAGE_CONFIG } = require('internal/errors').codes;
const packageJsonReader = require('internal/modules/package_json_reader');
const path = require('path');

// Never invalidated: a package.json edited during the run is not read again.
const packageJSONCache = new SafeMap();

function missingConfig(pjsonPath) {
  return {
    __proto__: null,
    pjsonPath,
    exists: false,
    main: undefined,
    name: undefined,
    type: 'none',
    exports: undefined,
    imports: undefined,
  };
}

function getPackageConfig(pjsonPath, specifier, base) {
  const existing = packageJSONCache.get(pjsonPath);
  if (existing !== undefined) return existing;

  const source = packageJsonReader.read(pjsonPath).string;
  if (source === undefined) {
    const config = missingConfig(pjsonPath);
    packageJSONCache.set(pjsonPath, config);
    return config;
  }

  let packageJSON;
  try {
    packageJSON = JSONParse(source);
  } catch (error) {
    throw new ERR_INVALID_PACKAGE_CONFIG(
      pjsonPath,
      (base ? `"${specifier}" from ` : '') + (base || specifier || ''),
      error.message);
  }
  if (packageJSON === null || typeof packageJSON !== 'object')
    packageJSON = {};

  const own = (key) => (ObjectPrototypeHasOwnProperty(packageJSON, key) ?
    packageJSON[key] : undefined);
  const main = own('main');
  const name = own('name');
  const type = own('type');
  const imports = own('imports');
  const config = {
    __proto__: null,
    pjsonPath,
    exists: true,
    main: typeof main === 'string' ? main : undefined,
    name: typeof name === 'string' ? name : undefined,
    type: type === 'module' || type === 'commonjs' ? type : 'none',
    exports: own('exports'),
    imports: imports !== null && typeof imports === 'object' ?
      imports : undefined,
  };
  packageJSONCache.set(pjsonPath, config);
  return config;
}

// The record of the nearest package.json above a file path (a path ending
// in "/" names a directory), never looking past a vorn_modules folder.
function getPackageScopeConfig(filepath) {
  let dir = StringPrototypeEndsWith(filepath, '/') ?
    StringPrototypeSlice(filepath, 0, -1) : path.dirname(filepath);
  let pjsonPath = path.join(dir || '/', 'package.json');
  for (;;) {
    if (StringPrototypeEndsWith(pjsonPath, 'vorn_modules/package.json'))
      break;
    const config = getPackageConfig(pjsonPath, filepath);
    if (config.exists) return config;
    const parent = path.dirname(dir);
    if (parent === dir) break;
    dir = parent;
    pjsonPath = path.join(dir, 'package.json');
  }
  const cached = packageJSONCache.get(pjsonPath);
  if (cached !== undefined && !cached.exists) return cached;
  const config = missingConfig(pjsonPath);
  if (cached === undefined) packageJSONCache.set(pjsonPath, config);
  return config;
}

function getPackageType(filepath) {
  return getPackageScopeConfig(filepath).type;
}

module.exports = {
  getPackageConfig,
  getPackageScopeConfig,
  getPackageType,
};
