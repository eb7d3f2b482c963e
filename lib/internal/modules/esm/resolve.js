'use strict';

// The default resolve hook of the ES module loader, and the package
// "exports" and "imports" maps that the CommonJS loader shares. Locations
// are URL objects; messages print file URLs as paths.

const {
  ArrayFrom,
  ArrayIsArray,
  ArrayPrototypeConcat,
  ArrayPrototypeJoin,
  ArrayPrototypeShift,
  JSONParse,
  JSONStringify,
  NumberParseInt,
  ObjectFreeze,
  ObjectGetOwnPropertyNames,
  ObjectPrototypeHasOwnProperty,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  RegExpPrototypeSymbolSplit,
  SafeMap,
  SafeSet,
  String,
  StringFromCharCode,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
} = primordials;

const {
  ERR_INPUT_TYPE_NOT_ALLOWED,
  ERR_INVALID_ARG_VALUE,
  ERR_INVALID_MODULE_SPECIFIER,
  ERR_INVALID_PACKAGE_CONFIG,
  ERR_INVALID_PACKAGE_TARGET,
  ERR_MANIFEST_DEPENDENCY_MISSING,
  ERR_MODULE_NOT_FOUND,
  ERR_NETWORK_IMPORT_DISALLOWED,
  ERR_PACKAGE_IMPORT_NOT_DEFINED,
  ERR_PACKAGE_PATH_NOT_EXPORTED,
  ERR_UNSUPPORTED_DIR_IMPORT,
  ERR_UNSUPPORTED_ESM_URL_SCHEME,
} = require('internal/errors').codes;
const { BuiltinModule } = require('internal/bootstrap/loaders');
const { getOptionValue } = require('internal/options');
const {
  getPackageConfig,
  getPackageScopeConfig,
  urlToPath,
} = require('internal/modules/esm/package_config');
const {
  URL,
  fileURLToPath,
  parseURLWithBase,
  pathToFileURL,
  plainFileHref,
  plainFilePathname,
} = require('internal/url');
const packageJsonReader = require('internal/modules/package_json_reader');
const path = require('path');

const encodedSepRegEx = /%2F|%5C/i;
const invalidPackageNameRegEx = /^\.|%|\\/;
const patternRegEx = /\*/g;

const pendingDeprecation = getOptionValue('--pending-deprecation');
const legacySpecifierResolution =
  getOptionValue('--experimental-specifier-resolution') === 'vorn';
const preserveSymlinks = getOptionValue('--preserve-symlinks');
const preserveSymlinksMain = getOptionValue('--preserve-symlinks-main');
const experimentalNetworkImports =
  getOptionValue('--experimental-network-imports');
const inputType = getOptionValue('--input-type');
const userConditions = getOptionValue('--conditions') || [];
const addonConditions =
  getOptionValue('--addons') === false ? [] : ['vorn-addons'];

const DEFAULT_CONDITIONS = ObjectFreeze([
  'vorn',
  'import',
  ...addonConditions,
  ...userConditions,
]);
const DEFAULT_CONDITIONS_SET = new SafeSet(DEFAULT_CONDITIONS);

const emittedPackageWarnings = new SafeSet();

let fs;
function lazyFs() {
  fs ??= require('fs');
  return fs;
}

function getConditionsSet(conditions) {
  if (conditions !== undefined && conditions !== DEFAULT_CONDITIONS) {
    if (!ArrayIsArray(conditions)) {
      throw new ERR_INVALID_ARG_VALUE('conditions', conditions,
                                      'expected an array');
    }
    return new SafeSet(conditions);
  }
  return DEFAULT_CONDITIONS_SET;
}

// The importer as messages print it: file URLs as paths.
function importerOf(base) {
  if (base === undefined || base === null) return undefined;
  return urlToPath(base);
}

// The package directory as messages print it, with its trailing "/".
function packageDirOf(packageJSONUrl) {
  return fileURLToPath(new URL('.', packageJSONUrl));
}

function decodeSegment(segment) {
  return StringPrototypeToLowerCase(StringPrototypeReplace(
    segment, /%([0-9a-f]{2})/gi,
    (all, hex) => StringFromCharCode(NumberParseInt(hex, 16))));
}

// 2: a ".", ".." or "vorn_modules" segment; 1: an empty segment; 0: clean.
function checkSegments(text) {
  const segments = RegExpPrototypeSymbolSplit(/[\\/]/, text);
  let result = 0;
  for (let i = 0; i < segments.length; i++) {
    const segment = decodeSegment(segments[i]);
    if (segment === '.' || segment === '..' || segment === 'vorn_modules')
      return 2;
    if (segment === '') result = 1;
  }
  return result;
}

function emitInvalidSegmentDeprecation(target, request, match, packageJSONUrl,
                                       internal, base, isTarget) {
  if (!pendingDeprecation) return;
  const pjsonPath = fileURLToPath(packageJSONUrl);
  const double = RegExpPrototypeExec(/[\\/]{2}/, isTarget ?
    target : request) !== null;
  const importer = importerOf(base);
  process.emitWarning(
    `Use of deprecated ${double ? 'double slash' :
      'leading or trailing slash matching'} resolving "${target}" for module ` +
    `request "${request}" ${request !== match ? `matched to "${match}" ` : ''
    }in the "${internal ? 'imports' : 'exports'}" field module resolution ` +
    `of the package at ${pjsonPath}${importer ? ` imported from ${importer}` :
      ''}.`,
    'DeprecationWarning',
    'DEP0166');
}

function emitTrailingSlashPatternDeprecation(match, packageJSONUrl, base) {
  const pjsonPath = fileURLToPath(packageJSONUrl);
  const key = `${pjsonPath}|${match}`;
  if (emittedPackageWarnings.has(key)) return;
  emittedPackageWarnings.add(key);
  const importer = importerOf(base);
  process.emitWarning(
    `Use of deprecated trailing slash pattern mapping "${match}" in the ` +
    `"exports" field module resolution of the package at ${pjsonPath}${
      importer ? ` imported from ${importer}` : ''}. Mapping specifiers ` +
    'ending in "/" is no longer supported.',
    'DeprecationWarning',
    'DEP0155');
}

function emitLegacyIndexDeprecation(url, packageJSONUrl, base, main) {
  const format = require('internal/modules/esm/get_format')
    .defaultGetFormatWithoutErrors(url);
  if (format !== 'module') return;
  const pkgPath = packageDirOf(packageJSONUrl);
  const relativePath = StringPrototypeSlice(`${url}`,
                                            `${packageJSONUrl}`.length - 12);
  const importer = importerOf(base);
  if (main) {
    process.emitWarning(
      `Package ${pkgPath} has a "main" field set to ${JSONStringify(main)}, ` +
      `excluding the full filename and extension to the resolved file at "${
        relativePath}", imported from ${importer}.\n Automatic extension ` +
      'resolution of the "main" field is deprecated for ES modules.',
      'DeprecationWarning',
      'DEP0151');
  } else {
    process.emitWarning(
      `No "main" or "exports" field defined in the package.json for ${pkgPath
      } resolving the main entry point "${relativePath}", imported from ${
        importer}.\nDefault "index" lookups for the main are deprecated for ES ` +
      'modules.',
      'DeprecationWarning',
      'DEP0151');
  }
}

// 0 a regular file, 1 a directory, -1 missing or anything else; errors
// other than a missing entry propagate.
const { S_IFDIR, S_IFMT, S_IFREG } = internalBinding('constants').fs;
const fsBinding = internalBinding('fs');
let realFileKind;
function statKind(filepath) {
  // One look that also answers the realpath asked for next, when it can.
  realFileKind ??= require('internal/modules/cjs/loader').realFileKind;
  const known = realFileKind(filepath);
  if (known !== undefined) return known;
  // The binding's fields alone, without a Stats object; failures, and paths
  // the binding could not take as they are, go the full way below.
  if (StringPrototypeIndexOf(filepath, '\u0000') === -1) {
    const ctx = {};
    const fields = fsBinding.stat(filepath, false, undefined, ctx);
    if (ctx.errno === undefined && ctx.error === undefined) {
      const type = fields[1/* mode */] & S_IFMT;
      return type === S_IFREG ? 0 : type === S_IFDIR ? 1 : -1;
    }
  }
  let stats;
  try {
    stats = lazyFs().statSync(filepath, { throwIfNoEntry: false });
  } catch (err) {
    if (err?.code === 'ENOTDIR' || err?.code === 'ENAMETOOLONG') return -1;
    throw err;
  }
  if (stats === undefined) return -1;
  if (stats.isFile()) return 0;
  if (stats.isDirectory()) return 1;
  return -1;
}

function fileExists(url) {
  return statKind(fileURLToPath(url)) === 0;
}

// The package's main file when it has no "exports".
function legacyMainResolve(packageJSONUrl, packageConfig, base) {
  let guess;
  if (packageConfig.main !== undefined) {
    if (fileExists(guess = new URL(`./${packageConfig.main}`,
                                   packageJSONUrl))) {
      return guess;
    }
    const suffixes = ['.js', '.json', '.vorn', '/index.js', '/index.json',
                      '/index.vorn'];
    for (let i = 0; i < suffixes.length; i++) {
      guess = new URL(`./${packageConfig.main}${suffixes[i]}`, packageJSONUrl);
      if (fileExists(guess)) {
        emitLegacyIndexDeprecation(guess, packageJSONUrl, base,
                                   packageConfig.main);
        return guess;
      }
    }
  }
  const indexes = ['./index.js', './index.json', './index.vorn'];
  for (let i = 0; i < indexes.length; i++) {
    guess = new URL(indexes[i], packageJSONUrl);
    if (fileExists(guess)) {
      emitLegacyIndexDeprecation(guess, packageJSONUrl, base,
                                 packageConfig.main);
      return guess;
    }
  }
  throw new ERR_MODULE_NOT_FOUND(
    fileURLToPath(new URL('.', packageJSONUrl)), importerOf(base));
}

// Legacy search (--experimental-specifier-resolution=vorn).
function resolveExtensionsWithTryExactName(search) {
  if (fileExists(search)) return search;
  return resolveExtensions(search);
}

const legacyExtensions = ['.js', '.json', '.vorn', '.mjs'];
function resolveExtensions(search) {
  for (let i = 0; i < legacyExtensions.length; i++) {
    const guess = new URL(`${search.pathname}${legacyExtensions[i]}`, search);
    if (fileExists(guess)) return guess;
  }
}

function resolveDirectoryEntry(search) {
  const dirPath = fileURLToPath(search);
  const pkgJsonPath = path.resolve(dirPath, 'package.json');
  if (statKind(pkgJsonPath) === 0) {
    const pkgJson = packageJsonReader.read(pkgJsonPath);
    if (pkgJson.containsKeys) {
      let main;
      try {
        main = JSONParse(pkgJson.string).main;
      } catch {
        // An unreadable package.json names no main here.
      }
      if (main != null) {
        const mainUrl = pathToFileURL(path.resolve(dirPath, `${main}`));
        const found = resolveExtensionsWithTryExactName(mainUrl);
        if (found !== undefined) return found;
      }
    }
  }
  return resolveExtensions(new URL('index', search));
}

// The file URL finalizeResolution returned last with its pathname and file
// path, for its caller's format guess and load.
let lastFinal;
let lastFinalPathname;
let lastFinalPath;

let toRealPath;
function finalizeResolution(resolved, base, preserveSymlinks) {
  const pathname = resolved.pathname;
  if (RegExpPrototypeExec(encodedSepRegEx, pathname) !== null) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      pathname, 'must not include encoded "/" or "\\" characters',
      importerOf(base));
  }

  let filepath;
  if (legacySpecifierResolution) {
    let file = resolveExtensionsWithTryExactName(resolved);
    if (file === undefined) {
      if (StringPrototypeEndsWith(resolved.pathname, '/')) {
        file = resolveDirectoryEntry(resolved);
        if (file === undefined) return resolved;
      } else {
        file = resolveDirectoryEntry(new URL(`${resolved}/`));
      }
    }
    if (file === undefined) {
      throw new ERR_MODULE_NOT_FOUND(
        resolved.pathname, importerOf(base), 'module');
    }
    resolved = file;
  }

  // Without an escape the path of a file URL is its pathname.
  const plain = !legacySpecifierResolution && resolved.hostname === '' &&
    StringPrototypeIndexOf(pathname, '%') === -1;
  filepath = plain ? pathname : fileURLToPath(resolved);
  const kind = statKind(StringPrototypeEndsWith(filepath, '/') ?
    StringPrototypeSlice(filepath, 0, -1) : filepath);
  if (kind === 1) {
    const err = new ERR_UNSUPPORTED_DIR_IMPORT(filepath, importerOf(base));
    err.url = String(resolved);
    throw err;
  } else if (kind !== 0) {
    if (process.env.WATCH_REPORT_DEPENDENCIES && process.send)
      process.send({ 'watch:require': [filepath || resolved.pathname] });
    throw new ERR_MODULE_NOT_FOUND(
      filepath || resolved.pathname, importerOf(base), 'module');
  }

  if (!preserveSymlinks) {
    // The realpath cache is the CommonJS loader's, shared by both.
    toRealPath ??= require('internal/modules/cjs/loader').toRealPath;
    const real = toRealPath(filepath);
    if (real !== filepath) {
      const { search, hash } = resolved;
      resolved = pathToFileURL(
        real + (StringPrototypeEndsWith(filepath, path.sep) ? '/' : ''));
      resolved.search = search;
      resolved.hash = hash;
      return resolved;
    }
  }
  if (plain) {
    lastFinal = resolved;
    lastFinalPathname = pathname;
    lastFinalPath = filepath;
  }
  return resolved;
}

function importNotDefined(specifier, packageJSONUrl, base) {
  return new ERR_PACKAGE_IMPORT_NOT_DEFINED(
    specifier, packageJSONUrl && packageDirOf(packageJSONUrl),
    importerOf(base));
}

function exportsNotFound(subpath, packageJSONUrl, base) {
  return new ERR_PACKAGE_PATH_NOT_EXPORTED(
    packageDirOf(packageJSONUrl), subpath, importerOf(base));
}

function throwInvalidSubpath(request, match, packageJSONUrl, internal, base) {
  const reason = `request is not a valid match in pattern "${match}" for ` +
    `the "${internal ? 'imports' : 'exports'}" resolution of ${
      fileURLToPath(packageJSONUrl)}`;
  throw new ERR_INVALID_MODULE_SPECIFIER(request, reason, importerOf(base));
}

function invalidPackageTarget(subpath, target, packageJSONUrl, internal,
                              base) {
  if (typeof target === 'object' && target !== null) {
    target = JSONStringify(target, null, '');
  } else {
    target = `${target}`;
  }
  return new ERR_INVALID_PACKAGE_TARGET(
    packageDirOf(packageJSONUrl), subpath, target, internal, importerOf(base));
}

function isFullURL(text) {
  return RegExpPrototypeExec(/^[a-z][a-z0-9+.-]*:/i, text) !== null;
}

function replaceStars(text, value) {
  return RegExpPrototypeSymbolReplace(patternRegEx, text, () => value);
}

function resolvePackageTargetString(target, subpath, match, packageJSONUrl,
                                    base, pattern, internal, isPathMap,
                                    conditions) {
  if (subpath !== '' && !pattern && target[target.length - 1] !== '/')
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);

  if (!StringPrototypeStartsWith(target, './')) {
    if (internal && !StringPrototypeStartsWith(target, '../') &&
        !StringPrototypeStartsWith(target, '/') && !isFullURL(target)) {
      // "imports" may map to another package, found from this one.
      const exportTarget = pattern ?
        replaceStars(target, subpath) : target + subpath;
      return packageResolve(exportTarget, packageJSONUrl, conditions);
    }
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);
  }

  const targetCheck = checkSegments(StringPrototypeSlice(target, 2));
  if (targetCheck === 2)
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);
  if (targetCheck === 1 && !isPathMap) {
    const resolvedTarget = pattern ?
      replaceStars(target, subpath) : target + subpath;
    const request = pattern ? replaceStars(match, subpath) : match + subpath;
    emitInvalidSegmentDeprecation(resolvedTarget, request, match,
                                  packageJSONUrl, internal, base, true);
  }

  const resolved = new URL(target, packageJSONUrl);
  const resolvedPath = resolved.pathname;
  const packagePath = new URL('.', packageJSONUrl).pathname;
  if (!StringPrototypeStartsWith(resolvedPath, packagePath))
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);

  if (subpath === '') return resolved;

  const subpathCheck = checkSegments(subpath);
  if (subpathCheck !== 0) {
    const request = pattern ? replaceStars(match, subpath) : match + subpath;
    if (subpathCheck === 2)
      throwInvalidSubpath(request, match, packageJSONUrl, internal, base);
    if (!isPathMap) {
      const resolvedTarget = pattern ?
        replaceStars(target, subpath) : target + subpath;
      emitInvalidSegmentDeprecation(resolvedTarget, request, match,
                                    packageJSONUrl, internal, base, false);
    }
  }

  if (pattern) return new URL(replaceStars(resolved.href, subpath));
  return new URL(subpath, resolved);
}

// Canonical decimal array indices from 0 to 4294967294.
function isArrayIndex(key) {
  const keyNum = +key;
  if (`${keyNum}` !== key) return false;
  return keyNum >= 0 && keyNum < 0xFFFFFFFF;
}

function resolvePackageTarget(packageJSONUrl, target, subpath, packageSubpath,
                              base, pattern, internal, isPathMap,
                              conditions) {
  if (typeof target === 'string') {
    return resolvePackageTargetString(
      target, subpath, packageSubpath, packageJSONUrl, base, pattern,
      internal, isPathMap, conditions);
  } else if (ArrayIsArray(target)) {
    if (target.length === 0) return null;

    let lastException;
    for (let i = 0; i < target.length; i++) {
      let resolveResult;
      try {
        resolveResult = resolvePackageTarget(
          packageJSONUrl, target[i], subpath, packageSubpath, base, pattern,
          internal, isPathMap, conditions);
      } catch (e) {
        lastException = e;
        if (e.code === 'ERR_INVALID_PACKAGE_TARGET') continue;
        throw e;
      }
      if (resolveResult === undefined) continue;
      if (resolveResult === null) {
        lastException = null;
        continue;
      }
      return resolveResult;
    }
    if (lastException === undefined || lastException === null)
      return lastException;
    throw lastException;
  } else if (typeof target === 'object' && target !== null) {
    const keys = ObjectGetOwnPropertyNames(target);
    for (let i = 0; i < keys.length; i++) {
      if (isArrayIndex(keys[i])) {
        throw new ERR_INVALID_PACKAGE_CONFIG(
          fileURLToPath(packageJSONUrl), importerOf(base),
          '"exports" cannot contain numeric property keys.');
      }
    }
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (key === 'default' || conditions.has(key)) {
        const resolveResult = resolvePackageTarget(
          packageJSONUrl, target[key], subpath, packageSubpath, base, pattern,
          internal, isPathMap, conditions);
        if (resolveResult === undefined) continue;
        return resolveResult;
      }
    }
    return undefined;
  } else if (target === null) {
    return null;
  }
  throw invalidPackageTarget(packageSubpath, target, packageJSONUrl, internal,
                             base);
}

function isConditionalExportsMainSugar(exports, packageJSONUrl, base) {
  if (typeof exports === 'string' || ArrayIsArray(exports)) return true;
  if (typeof exports !== 'object' || exports === null) return false;

  const keys = ObjectGetOwnPropertyNames(exports);
  let isConditionalSugar = false;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const curIsConditionalSugar = key === '' || key[0] !== '.';
    if (i === 0) {
      isConditionalSugar = curIsConditionalSugar;
    } else if (isConditionalSugar !== curIsConditionalSugar) {
      throw new ERR_INVALID_PACKAGE_CONFIG(
        fileURLToPath(packageJSONUrl), importerOf(base),
        '"exports" cannot contain some keys starting with \'.\' and some not.' +
        ' The exports object must either be an object of package subpath keys' +
        ' or an object of main entry condition name keys only.');
    }
  }
  return isConditionalSugar;
}

// Sort order of pattern keys: 1 means b is the better match.
function patternKeyCompare(a, b) {
  const aPatternIndex = StringPrototypeIndexOf(a, '*');
  const bPatternIndex = StringPrototypeIndexOf(b, '*');
  const baseLenA = aPatternIndex === -1 ? a.length : aPatternIndex + 1;
  const baseLenB = bPatternIndex === -1 ? b.length : bPatternIndex + 1;
  if (baseLenA > baseLenB) return -1;
  if (baseLenB > baseLenA) return 1;
  if (aPatternIndex === -1) return 1;
  if (bPatternIndex === -1) return -1;
  if (a.length > b.length) return -1;
  if (b.length > a.length) return 1;
  return 0;
}

// The best pattern key of `map` for `name`, with the text its "*" stands for.
function findPatternMatch(map, name, onCandidate) {
  let bestMatch = '';
  let bestMatchSubpath;
  const keys = ObjectGetOwnPropertyNames(map);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const patternIndex = StringPrototypeIndexOf(key, '*');
    if (patternIndex === -1 ||
        !StringPrototypeStartsWith(name, StringPrototypeSlice(key, 0,
                                                              patternIndex))) {
      continue;
    }
    if (onCandidate) onCandidate();
    const patternTrailer = StringPrototypeSlice(key, patternIndex + 1);
    if (name.length >= key.length &&
        StringPrototypeEndsWith(name, patternTrailer) &&
        patternKeyCompare(bestMatch, key) === 1 &&
        StringPrototypeLastIndexOf(key, '*') === patternIndex) {
      bestMatch = key;
      bestMatchSubpath = StringPrototypeSlice(
        name, patternIndex, name.length - patternTrailer.length);
    }
  }
  return bestMatch === '' ? undefined : { key: bestMatch, bestMatchSubpath };
}

// `base` is the importer's URL, or null for none.
function packageExportsResolve(packageJSONUrl, packageSubpath, packageConfig,
                               base, conditions) {
  let exports = packageConfig.exports;
  if (isConditionalExportsMainSugar(exports, packageJSONUrl, base))
    exports = { '.': exports };

  if (ObjectPrototypeHasOwnProperty(exports, packageSubpath) &&
      !StringPrototypeIncludes(packageSubpath, '*') &&
      !StringPrototypeEndsWith(packageSubpath, '/')) {
    const resolveResult = resolvePackageTarget(
      packageJSONUrl, exports[packageSubpath], '', packageSubpath, base,
      false, false, false, conditions);
    if (resolveResult == null)
      throw exportsNotFound(packageSubpath, packageJSONUrl, base);
    return resolveResult;
  }

  const found = findPatternMatch(exports, packageSubpath, () => {
    if (StringPrototypeEndsWith(packageSubpath, '/'))
      emitTrailingSlashPatternDeprecation(packageSubpath, packageJSONUrl,
                                          base);
  });
  if (found !== undefined) {
    const resolveResult = resolvePackageTarget(
      packageJSONUrl, exports[found.key], found.bestMatchSubpath, found.key,
      base, true, false, StringPrototypeEndsWith(packageSubpath, '/'),
      conditions);
    if (resolveResult == null)
      throw exportsNotFound(packageSubpath, packageJSONUrl, base);
    return resolveResult;
  }
  throw exportsNotFound(packageSubpath, packageJSONUrl, base);
}

function packageImportsResolve(name, base, conditions) {
  if (name === '#' || StringPrototypeStartsWith(name, '#/') ||
      StringPrototypeEndsWith(name, '/')) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      name, 'is not a valid internal imports specifier name',
      importerOf(base));
  }
  let packageJSONUrl;
  const packageConfig = getPackageScopeConfig(base);
  if (packageConfig.exists) {
    packageJSONUrl = pathToFileURL(packageConfig.pjsonPath);
    const imports = packageConfig.imports;
    if (imports) {
      if (ObjectPrototypeHasOwnProperty(imports, name) &&
          !StringPrototypeIncludes(name, '*')) {
        const resolveResult = resolvePackageTarget(
          packageJSONUrl, imports[name], '', name, base, false, true, false,
          conditions);
        if (resolveResult != null) return resolveResult;
      } else {
        const found = findPatternMatch(imports, name);
        if (found !== undefined) {
          const resolveResult = resolvePackageTarget(
            packageJSONUrl, imports[found.key], found.bestMatchSubpath,
            found.key, base, true, true, false, conditions);
          if (resolveResult != null) return resolveResult;
        }
      }
    }
  }
  throw importNotDefined(name, packageJSONUrl, base);
}

function parsePackageName(specifier, base) {
  let separatorIndex = StringPrototypeIndexOf(specifier, '/');
  let validPackageName = true;
  let isScoped = false;
  if (specifier[0] === '@') {
    isScoped = true;
    if (separatorIndex === -1 || specifier.length === 0) {
      validPackageName = false;
    } else {
      separatorIndex = StringPrototypeIndexOf(specifier, '/',
                                              separatorIndex + 1);
    }
  }
  const packageName = separatorIndex === -1 ?
    specifier : StringPrototypeSlice(specifier, 0, separatorIndex);
  if (RegExpPrototypeExec(invalidPackageNameRegEx, packageName) !== null)
    validPackageName = false;
  if (!validPackageName) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      specifier, 'is not a valid package name', importerOf(base));
  }
  const packageSubpath = '.' + (separatorIndex === -1 ? '' :
    StringPrototypeSlice(specifier, separatorIndex));
  return { packageName, packageSubpath, isScoped };
}

function packageResolve(specifier, base, conditions) {
  if (BuiltinModule.canBeRequiredByUsers(specifier) &&
      BuiltinModule.canBeRequiredWithoutScheme(specifier)) {
    return new URL('vorn:' + specifier);
  }
  const { packageName, packageSubpath, isScoped } =
    parsePackageName(specifier, base);

  // Self-reference through the importer's own package "exports".
  const packageConfig = getPackageScopeConfig(base);
  if (packageConfig.exists) {
    const packageJSONUrl = pathToFileURL(packageConfig.pjsonPath);
    if (packageConfig.name === packageName &&
        packageConfig.exports !== undefined && packageConfig.exports !== null) {
      return packageExportsResolve(packageJSONUrl, packageSubpath,
                                   packageConfig, base, conditions);
    }
  }

  let packageJSONUrl =
    new URL('./vorn_modules/' + packageName + '/package.json', base);
  let packageJSONPath = fileURLToPath(packageJSONUrl);
  let lastPath;
  do {
    const stat = statKind(StringPrototypeSlice(packageJSONPath, 0,
                                               packageJSONPath.length - 13));
    if (stat !== 1) {
      lastPath = packageJSONPath;
      packageJSONUrl = new URL((isScoped ?
        '../../../../vorn_modules/' : '../../../vorn_modules/') +
        packageName + '/package.json', packageJSONUrl);
      packageJSONPath = fileURLToPath(packageJSONUrl);
      continue;
    }

    const packageConfig = getPackageConfig(packageJSONPath, specifier, base);
    if (packageConfig.exports !== undefined && packageConfig.exports !== null) {
      return packageExportsResolve(
        packageJSONUrl, packageSubpath, packageConfig, base, conditions);
    }
    if (packageSubpath === '.') {
      return legacyMainResolve(packageJSONUrl, packageConfig, base);
    }
    return new URL(packageSubpath, packageJSONUrl);
  } while (packageJSONPath.length !== lastPath.length);

  throw new ERR_MODULE_NOT_FOUND(packageName, importerOf(base));
}

function isRelativeSpecifier(specifier) {
  if (specifier[0] === '.') {
    if (specifier.length === 1 || specifier[1] === '/') return true;
    if (specifier[1] === '.') {
      if (specifier.length === 2 || specifier[2] === '/') return true;
    }
  }
  return false;
}

function shouldBeTreatedAsRelativeOrAbsolutePath(specifier) {
  if (specifier === '') return false;
  if (specifier[0] === '/') return true;
  return isRelativeSpecifier(specifier);
}

// `parsed` is the specifier already parsed against `base`, when it was.
function moduleResolve(specifier, base, conditions, preserveSymlinks,
                       parsed) {
  let resolved;
  if (shouldBeTreatedAsRelativeOrAbsolutePath(specifier)) {
    resolved = parsed ?? new URL(specifier, base);
  } else if (specifier[0] === '#') {
    resolved = packageImportsResolve(specifier, base, conditions);
  } else {
    try {
      // An absolute URL parses the same against any base.
      resolved = parsed ?? new URL(specifier);
    } catch {
      resolved = packageResolve(specifier, base, conditions);
    }
  }
  if (resolved.protocol !== 'file:') return resolved;
  return finalizeResolution(resolved, base, preserveSymlinks);
}

// What the CommonJS resolver would have found, for the hint of a failed
// import; undefined when it finds nothing.
function resolveAsCommonJS(specifier, parentURL) {
  try {
    const parent = fileURLToPath(parentURL);
    const { Module } = require('internal/modules/cjs/loader');
    const tmpModule = new Module(parent, null);
    tmpModule.filename = parent;
    tmpModule.paths = Module._vornModulePaths(path.dirname(parent));

    let found = Module._resolveFilename(specifier, tmpModule, false);

    if (isRelativeSpecifier(specifier)) {
      found = path.relative(path.dirname(parent), found);
      if (!StringPrototypeStartsWith(found, '../')) found = `./${found}`;
    } else if (RegExpPrototypeExec(/^[a-z@]/i, specifier) !== null &&
               !path.isAbsolute(specifier)) {
      // A bare specifier: the found path from the package folder on.
      const pkg = StringPrototypeSplit(specifier, '/')[0];
      const index = StringPrototypeIndexOf(found, pkg);
      if (index !== -1) found = StringPrototypeSlice(found, index);
    }
    return found;
  } catch {
    return undefined;
  }
}

function throwIfUnsupportedURLScheme(parsed, experimentalNetworkImports) {
  if (parsed === undefined) return;
  const protocol = parsed.protocol;
  if (protocol === 'file:' || protocol === 'data:' || protocol === 'vorn:')
    return;
  if (experimentalNetworkImports &&
      (protocol === 'https:' || protocol === 'http:')) {
    return;
  }
  throw new ERR_UNSUPPORTED_ESM_URL_SCHEME(
    parsed, ArrayPrototypeConcat(['file', 'data'],
                                 experimentalNetworkImports ?
                                   ['https', 'http'] : []));
}

function checkIfDisallowedImport(specifier, parsed, parsedParentURL) {
  if (parsedParentURL === undefined) return;
  const parentProtocol = parsedParentURL.protocol;
  if (parentProtocol !== 'http:' && parentProtocol !== 'https:') return;

  if (shouldBeTreatedAsRelativeOrAbsolutePath(specifier)) {
    // Remote modules reach only other remote modules.
    if (parsed && parsed.protocol !== 'https:' && parsed.protocol !== 'http:') {
      throw new ERR_NETWORK_IMPORT_DISALLOWED(
        specifier, parsedParentURL,
        'remote imports cannot import from a local location.');
    }
    return { url: parsed.href };
  }
  if (BuiltinModule.canBeRequiredByUsers(specifier) &&
      BuiltinModule.canBeRequiredWithoutScheme(specifier)) {
    throw new ERR_NETWORK_IMPORT_DISALLOWED(
      specifier, parsedParentURL,
      'remote imports cannot import from a local location.');
  }
  throw new ERR_NETWORK_IMPORT_DISALLOWED(
    specifier, parsedParentURL,
    'only relative and absolute specifiers are supported.');
}

// The policy manifest once known, null without one: it is set up before
// anything resolves and never changes.
let policyManifest;
function policyRedirect(specifier, parentURL, conditions) {
  policyManifest ??=
    require('internal/modules/cjs/helpers').getPolicyManifest();
  const manifest = policyManifest;
  if (!manifest || parentURL === undefined) return;
  const redirects = manifest.getDependencyMapper(parentURL);
  if (!redirects) return;
  const conditionsSet = getConditionsSet(conditions);
  const href = redirects.resolve(specifier, conditionsSet);
  if (href === true) return;
  if (href !== null && typeof href === 'object') return { url: href.href };
  const missing = new ERR_MANIFEST_DEPENDENCY_MISSING(
    parentURL, specifier, ArrayPrototypeJoin([...conditionsSet], ', '));
  redirects.reaction(missing);
}

// Every import of one module resolves from the same parent: its last
// parse is kept. The object is only read.
let lastParentText;
let lastParentURL;
function parseParentURL(parentURL) {
  if (typeof parentURL !== 'string') return new URL(parentURL);
  if (parentURL !== lastParentText) {
    lastParentURL = resolvedURLs.get(parentURL);
    if (lastParentURL === undefined) {
      lastParentURL = new URL(parentURL);
    } else {
      resolvedURLs.delete(parentURL);
    }
    lastParentText = parentURL;
  }
  return lastParentURL;
}

// The URLs of the latest resolutions by their text, so that the load of a
// module and the resolution of its own imports need not parse it again.
// The objects are only read. A module that imports nothing leaves its
// entry behind, hence the bound.
const resolvedURLs = new SafeMap();
// The file paths of those of them whose path is their pathname.
const resolvedPaths = new SafeMap();
// The pathnames of those that resolvePlainRelative made, by their URL: the
// parents of the next plain resolutions, whose text need not be parsed.
const plainPathnames = new SafeMap();
// A relative specifier of plain path characters against a plain file
// parent, or a plain file URL imported from a file, naming a regular file
// that is its own real path: what the full resolution gives, worked out on
// the texts without making URLs. Anything else (a directory, a link, a
// missing file, escapes, other options) goes the full way, which also
// reports what is wrong.
function resolvePlainRelative(specifier, parentURL, conditions) {
  if (legacySpecifierResolution || preserveSymlinks ||
      typeof parentURL !== 'string' ||
      !(isRelativeSpecifier(specifier) ||
        StringPrototypeStartsWith(specifier, 'file:///')) ||
      (conditions !== undefined && conditions !== DEFAULT_CONDITIONS)) {
    return;
  }
  // A parent with a known pathname is a file URL that this made.
  const parentPathname = plainPathnames.get(parentURL);
  if (parentPathname === undefined &&
      !StringPrototypeStartsWith(parentURL, 'file:')) {
    return;
  }
  const pathname = plainFilePathname(specifier, parentURL, parentPathname);
  if (pathname === undefined || pathname[pathname.length - 1] === '/' ||
      statKind(pathname) !== 0) {
    return;
  }
  toRealPath ??= require('internal/modules/cjs/loader').toRealPath;
  if (toRealPath(pathname) !== pathname) return;
  const href = `file://${pathname}`;
  rememberResolvedURL(href, undefined, pathname);
  plainPathnames.set(href, pathname);
  if (fileFormatWithoutErrors === undefined) loadFormatGuess();
  return {
    __proto__: null,
    url: href,
    format: fileFormatWithoutErrors(href, pathname),
  };
}

// `url` is undefined for a resolution that made none.
function rememberResolvedURL(href, url, filepath) {
  if (resolvedURLs.size >= 256 || resolvedPaths.size >= 256) {
    resolvedURLs.clear();
    resolvedPaths.clear();
    plainPathnames.clear();
  }
  if (url !== undefined) resolvedURLs.set(href, url);
  if (filepath !== undefined) resolvedPaths.set(href, filepath);
}

// The URL object of `href`: the one its resolution made when it is still
// known, else a new one.
function parseResolvedURL(href) {
  return resolvedURLs.get(href) ?? new URL(href);
}

// The file path of a file URL that a resolution just made, when it is
// still known; undefined otherwise.
function resolvedFilePath(href) {
  return resolvedPaths.get(href);
}

let getFormatWithoutErrors;
let fileFormatWithoutErrors;
function loadFormatGuess() {
  const getFormat = require('internal/modules/esm/get_format');
  getFormatWithoutErrors = getFormat.defaultGetFormatWithoutErrors;
  fileFormatWithoutErrors = getFormat.fileFormatWithoutErrors;
}
function guessFormat(url, pathname) {
  if (getFormatWithoutErrors === undefined) loadFormatGuess();
  return pathname === undefined ? getFormatWithoutErrors(url) :
    fileFormatWithoutErrors(url, pathname);
}

function defaultResolve(specifier, context = {}) {
  let { parentURL, conditions } = context;
  if (policyManifest !== null) {
    const redirected = policyRedirect(specifier, parentURL, conditions);
    if (redirected !== undefined) return redirected;
  }
  const plain = resolvePlainRelative(specifier, parentURL, conditions);
  if (plain !== undefined) return plain;

  let parsedParentURL;
  if (parentURL) {
    try {
      parsedParentURL = parseParentURL(parentURL);
    } catch {
      // Left unparsed.
    }
  }

  const networkImports = experimentalNetworkImports;
  let parsed;
  try {
    if (shouldBeTreatedAsRelativeOrAbsolutePath(specifier)) {
      parsed = parsedParentURL === undefined ?
        new URL(specifier) : parseURLWithBase(specifier, parsedParentURL);
    } else {
      parsed = new URL(specifier);
    }
    if (parsed.protocol === 'data:' ||
        (networkImports &&
         (parsed.protocol === 'https:' || parsed.protocol === 'http:'))) {
      return { url: parsed.href };
    }
  } catch {
    // Not a URL of its own: resolved below.
  }

  const maybeReturn = checkIfDisallowedImport(specifier, parsed,
                                              parsedParentURL);
  if (maybeReturn) return maybeReturn;

  if (parsed?.protocol === 'vorn:') return { url: specifier };

  throwIfUnsupportedURLScheme(parsed, networkImports);

  const isMain = parentURL === undefined;
  if (isMain) {
    parentURL = pathToFileURL(`${process.cwd()}/`).href;
    // --input-type applies only to string input.
    if (inputType) throw new ERR_INPUT_TYPE_NOT_ALLOWED();
  }

  conditions = getConditionsSet(conditions);
  let url;
  try {
    url = moduleResolve(
      specifier, parentURL, conditions,
      isMain ? preserveSymlinksMain : preserveSymlinks,
      isMain ? undefined : parsed);
  } catch (error) {
    if (error.code === 'ERR_MODULE_NOT_FOUND' ||
        error.code === 'ERR_UNSUPPORTED_DIR_IMPORT') {
      if (StringPrototypeStartsWith(specifier, 'file://')) {
        specifier = fileURLToPath(specifier);
      }
      const found = resolveAsCommonJS(specifier, parentURL);
      if (found) {
        const hint = `Did you mean to import ${found}?`;
        const lines = StringPrototypeSplit(`${error.stack}`, '\n');
        const first = ArrayPrototypeShift(lines);
        error.stack = ArrayPrototypeJoin([first, hint, ...lines], '\n');
        error.message += `\n${hint}`;
      }
    }
    throw error;
  }

  let href;
  let pathname;
  if (url.protocol === 'file:') {
    let filepath;
    if (url === lastFinal) {
      pathname = lastFinalPathname;
      filepath = lastFinalPath;
      href = plainFileHref(url, pathname);
    }
    href ??= url.href;
    rememberResolvedURL(href, url, filepath);
  } else {
    href = url.href;
  }
  lastFinal = undefined;
  return {
    __proto__: null,
    url: href,
    format: guessFormat(url, pathname),
  };
}

module.exports = {
  DEFAULT_CONDITIONS,
  defaultResolve,
  encodedSepRegEx,
  getConditionsSet,
  getPackageScopeConfig,
  getPackageType: (url) => getPackageScopeConfig(url).type,
  packageExportsResolve,
  packageImportsResolve,
  packageResolve,
  parsePackageName,
  parseResolvedURL,
  patternKeyCompare,
  resolvedFilePath,
  isFullURL,
  shouldBeTreatedAsRelativeOrAbsolutePath,
};

// Under a policy, a resolved URL that the manifest would never let load is
// refused before the load phase reads a file or the network.
if (getOptionValue('--experimental-policy')) {
  const innerResolve = defaultResolve;
  module.exports.defaultResolve = function defaultResolve(specifier, context = {}) {
    const result = innerResolve(specifier, context);
    const { getPolicyManifest } = require('internal/modules/cjs/helpers');
    getPolicyManifest().mightAllow(result.url, () => {
      const conditions = context.conditions ?? DEFAULT_CONDITIONS;
      return new ERR_MANIFEST_DEPENDENCY_MISSING(
        context.parentURL, specifier, ArrayPrototypeJoin(ArrayFrom(conditions), ', '));
    });
    return result;
  };
}
