'use strict';

// Package configuration records of package.json files, by path, and the
// package scope of a module URL.

const {
  JSONParse,
  ObjectPrototypeHasOwnProperty,
  SafeMap,
  StringPrototypeEndsWith,
  StringPrototypeStartsWith,
} = primordials;

const { ERR_INVALID_PACKAGE_CONFIG } = require('internal/errors').codes;
const packageJsonReader = require('internal/modules/package_json_reader');
const { URL, fileURLToPath } = require('internal/url');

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

// File URLs (objects or text) read as paths in messages.
function urlToPath(value) {
  const text = `${value}`;
  if (StringPrototypeStartsWith(text, 'file:')) {
    try {
      return fileURLToPath(text);
    } catch {
      // Left as given.
    }
  }
  return text;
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
    const importer = base ? `"${specifier}" from ${urlToPath(base)}` :
      urlToPath(specifier || pjsonPath);
    throw new ERR_INVALID_PACKAGE_CONFIG(pjsonPath, importer, error.message);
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

// The record of the nearest package.json above a URL, never looking past a
// vorn_modules folder.
function getPackageScopeConfig(resolved) {
  let packageJSONUrl = new URL('./package.json', resolved);
  for (;;) {
    const packageJSONPath = packageJSONUrl.pathname;
    if (StringPrototypeEndsWith(packageJSONPath, 'vorn_modules/package.json'))
      break;
    const config = getPackageConfig(fileURLToPath(packageJSONUrl), resolved);
    if (config.exists) return config;

    const lastPackageJSONUrl = packageJSONUrl;
    packageJSONUrl = new URL('../package.json', packageJSONUrl);
    // At the root the parent is the same URL again.
    if (packageJSONUrl.pathname === lastPackageJSONUrl.pathname) break;
  }
  const packageJSONPath = fileURLToPath(packageJSONUrl);
  const cached = packageJSONCache.get(packageJSONPath);
  if (cached !== undefined && !cached.exists) return cached;
  const config = missingConfig(packageJSONPath);
  if (cached === undefined) packageJSONCache.set(packageJSONPath, config);
  return config;
}

function getPackageType(url) {
  return getPackageScopeConfig(url).type;
}

module.exports = {
  urlToPath,
  getPackageConfig,
  getPackageScopeConfig,
  getPackageType,
};
