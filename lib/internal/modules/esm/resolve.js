'use strict';

// The package "exports" and "imports" maps, shared by both module loaders.
// Until the URL parser lands, locations are absolute paths that may still
// hold percent-encoded characters; the caller decodes them (after checking
// for encoded separators) when it turns a result into a file name.

const {
  ArrayIsArray,
  ObjectGetOwnPropertyNames,
  ObjectPrototypeHasOwnProperty,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolSplit,
  SafeSet,
  NumberParseInt,
  StringFromCharCode,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
} = primordials;

const {
  ERR_INVALID_MODULE_SPECIFIER,
  ERR_INVALID_PACKAGE_CONFIG,
  ERR_INVALID_PACKAGE_TARGET,
  ERR_MODULE_NOT_FOUND,
  ERR_PACKAGE_IMPORT_NOT_DEFINED,
  ERR_PACKAGE_PATH_NOT_EXPORTED,
} = require('internal/errors').codes;
const { BuiltinModule } = require('internal/bootstrap/loaders');
const { getOptionValue } = require('internal/options');
const {
  getPackageConfig,
  getPackageScopeConfig,
} = require('internal/modules/esm/package_config');
const path = require('path');
const { internalModuleStat } = internalBinding('fs');

const encodedSepRegEx = /%2F|%5C/i;

const pendingDeprecation = getOptionValue('--pending-deprecation');
const emittedPatternWarnings = new SafeSet();

// The directory of a package.json path with its trailing separator, the
// form the error messages print before "package.json".
function packageDir(pjsonPath) {
  return StringPrototypeSlice(pjsonPath, 0, pjsonPath.length - 12);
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

function emitInvalidSegmentDeprecation(target, request, match, pjsonPath,
                                       internal, base, isTarget) {
  if (!pendingDeprecation) return;
  const doubleSlash = RegExpPrototypeExec(/[\\/]{2}/, isTarget ?
    target : request) !== null;
  process.emitWarning(
    `Use of deprecated ${doubleSlash ? 'double slash' :
      'leading or trailing slash matching'} resolving "${target}" for module ` +
    `request "${request}" ${request !== match ? `matched to "${match}" ` : ''
    }in the "${internal ? 'imports' : 'exports'}" field module resolution ` +
    `of the package at ${pjsonPath}${base ? ` imported from ${base}` : ''}.`,
    'DeprecationWarning',
    'DEP0166');
}

function emitTrailingSlashPatternDeprecation(match, pjsonPath, base) {
  const key = `${pjsonPath}|${match}`;
  if (emittedPatternWarnings.has(key)) return;
  emittedPatternWarnings.add(key);
  process.emitWarning(
    `Use of deprecated trailing slash pattern mapping "${match}" in the ` +
    `"exports" field module resolution of the package at ${pjsonPath}${
      base ? ` imported from ${base}` : ''}. Mapping specifiers ending in ` +
    '"/" is no longer supported.',
    'DeprecationWarning',
    'DEP0155');
}

function invalidPackageTarget(subpath, target, pjsonPath, internal, base) {
  return new ERR_INVALID_PACKAGE_TARGET(packageDir(pjsonPath), subpath,
                                        target, internal, base);
}

function exportsNotFound(subpath, pjsonPath, base) {
  return new ERR_PACKAGE_PATH_NOT_EXPORTED(packageDir(pjsonPath), subpath,
                                           base);
}

function isFullURL(text) {
  return RegExpPrototypeExec(/^[a-z][a-z0-9+.-]*:/i, text) !== null;
}

function replaceStars(text, value) {
  return StringPrototypeReplace(text, /\*/g, () => value);
}

function resolvePackageTargetString(target, subpath, match, pjsonPath, base,
                                    pattern, internal, isPathMap, conditions) {
  if (subpath !== '' && !pattern && target[target.length - 1] !== '/')
    throw invalidPackageTarget(match, target, pjsonPath, internal, base);

  if (!StringPrototypeStartsWith(target, './')) {
    if (internal && !StringPrototypeStartsWith(target, '../') &&
        !StringPrototypeStartsWith(target, '/') && !isFullURL(target)) {
      // "imports" may map to another package, found from this one.
      const exportTarget = pattern ?
        replaceStars(target, subpath) : target + subpath;
      return packageResolve(exportTarget, pjsonPath, conditions);
    }
    throw invalidPackageTarget(match, target, pjsonPath, internal, base);
  }

  const targetCheck = checkSegments(StringPrototypeSlice(target, 2));
  if (targetCheck === 2)
    throw invalidPackageTarget(match, target, pjsonPath, internal, base);
  if (targetCheck === 1 && !isPathMap) {
    const resolvedTarget = pattern ?
      replaceStars(target, subpath) : target + subpath;
    const request = pattern ? replaceStars(match, subpath) : match + subpath;
    emitInvalidSegmentDeprecation(resolvedTarget, request, match,
                                  pjsonPath, internal, base, true);
  }

  const dir = packageDir(pjsonPath);
  // Backslashes are separators in file URLs.
  const resolved = dir + StringPrototypeReplace(
    StringPrototypeSlice(target, 2), /\\/g, '/');
  if (!StringPrototypeStartsWith(resolved, dir))
    throw invalidPackageTarget(match, target, pjsonPath, internal, base);

  if (subpath === '') return resolved;

  const subpathCheck = checkSegments(subpath);
  if (subpathCheck !== 0) {
    const request = pattern ? replaceStars(match, subpath) : match + subpath;
    if (subpathCheck === 2) {
      throw new ERR_INVALID_MODULE_SPECIFIER(
        request,
        `request is not a valid match in pattern "${match}" for the "${
          internal ? 'imports' : 'exports'}" resolution of ${pjsonPath}`,
        base);
    }
    if (!isPathMap) {
      const resolvedTarget = pattern ?
        replaceStars(target, subpath) : target + subpath;
      emitInvalidSegmentDeprecation(resolvedTarget, request, match,
                                    pjsonPath, internal, base, false);
    }
  }

  if (pattern) return replaceStars(resolved, subpath);
  return resolved + subpath;
}

// Canonical decimal array indices from 0 to 4294967294.
function isArrayIndex(key) {
  const number = +key;
  if (`${number}` !== key) return false;
  return number >= 0 && number < 0xFFFFFFFF;
}

function resolvePackageTarget(pjsonPath, target, subpath, packageSubpath,
                              base, pattern, internal, isPathMap, conditions) {
  if (typeof target === 'string') {
    return resolvePackageTargetString(target, subpath, packageSubpath,
                                      pjsonPath, base, pattern, internal,
                                      isPathMap, conditions);
  }
  if (ArrayIsArray(target)) {
    if (target.length === 0) return null;

    let lastException;
    for (let i = 0; i < target.length; i++) {
      let resolveResult;
      try {
        resolveResult = resolvePackageTarget(
          pjsonPath, target[i], subpath, packageSubpath, base, pattern,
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
  }
  if (typeof target === 'object' && target !== null) {
    const keys = ObjectGetOwnPropertyNames(target);
    for (let i = 0; i < keys.length; i++) {
      if (isArrayIndex(keys[i])) {
        throw new ERR_INVALID_PACKAGE_CONFIG(
          pjsonPath, base, '"exports" cannot contain numeric property keys.');
      }
    }
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (key === 'default' || conditions.has(key)) {
        const resolveResult = resolvePackageTarget(
          pjsonPath, target[key], subpath, packageSubpath, base, pattern,
          internal, isPathMap, conditions);
        if (resolveResult === undefined) continue;
        return resolveResult;
      }
    }
    return undefined;
  }
  if (target === null) return null;
  throw invalidPackageTarget(packageSubpath, target, pjsonPath, internal,
                             base);
}

function isConditionalExportsMainSugar(exports, pjsonPath, base) {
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
        pjsonPath, base,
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

// `base` is the importer's path, or null/undefined for none.
function packageExportsResolve(pjsonPath, packageSubpath, packageConfig, base,
                               conditions) {
  let exports = packageConfig.exports;
  if (isConditionalExportsMainSugar(exports, pjsonPath, base))
    exports = { '.': exports };

  if (ObjectPrototypeHasOwnProperty(exports, packageSubpath) &&
      !StringPrototypeIncludes(packageSubpath, '*') &&
      !StringPrototypeEndsWith(packageSubpath, '/')) {
    const resolveResult = resolvePackageTarget(
      pjsonPath, exports[packageSubpath], '', packageSubpath, base, false,
      false, false, conditions);
    if (resolveResult == null)
      throw exportsNotFound(packageSubpath, pjsonPath, base);
    return resolveResult;
  }

  const found = findPatternMatch(exports, packageSubpath, () => {
    if (StringPrototypeEndsWith(packageSubpath, '/'))
      emitTrailingSlashPatternDeprecation(packageSubpath, pjsonPath, base);
  });
  if (found !== undefined) {
    const resolveResult = resolvePackageTarget(
      pjsonPath, exports[found.key], found.bestMatchSubpath, found.key, base,
      true, false, StringPrototypeEndsWith(packageSubpath, '/'), conditions);
    if (resolveResult == null)
      throw exportsNotFound(packageSubpath, pjsonPath, base);
    return resolveResult;
  }
  throw exportsNotFound(packageSubpath, pjsonPath, base);
}

function packageImportsResolve(name, base, conditions) {
  if (name === '#' || StringPrototypeStartsWith(name, '#/') ||
      StringPrototypeEndsWith(name, '/')) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      name, 'is not a valid internal imports specifier name', base);
  }
  let pjsonPath;
  const packageConfig = getPackageScopeConfig(base);
  if (packageConfig.exists) {
    pjsonPath = packageConfig.pjsonPath;
    const imports = packageConfig.imports;
    if (imports) {
      if (ObjectPrototypeHasOwnProperty(imports, name) &&
          !StringPrototypeIncludes(name, '*')) {
        const resolveResult = resolvePackageTarget(
          pjsonPath, imports[name], '', name, base, false, true, false,
          conditions);
        if (resolveResult != null) return resolveResult;
      } else {
        const found = findPatternMatch(imports, name);
        if (found !== undefined) {
          const resolveResult = resolvePackageTarget(
            pjsonPath, imports[found.key], found.bestMatchSubpath, found.key,
            base, true, true, false, conditions);
          if (resolveResult != null) return resolveResult;
        }
      }
    }
  }
  throw new ERR_PACKAGE_IMPORT_NOT_DEFINED(
    name, pjsonPath && packageDir(pjsonPath), base);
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
  if (RegExpPrototypeExec(/^\.|%|\\/, packageName) !== null)
    validPackageName = false;
  if (!validPackageName) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      specifier, 'is not a valid package name', base);
  }
  const packageSubpath = '.' + (separatorIndex === -1 ? '' :
    StringPrototypeSlice(specifier, separatorIndex));
  return { packageName, packageSubpath, isScoped };
}

function isRegularFile(filepath) {
  return internalModuleStat(filepath) === 0;
}

// The package's main file when it has no "exports".
function legacyMainResolve(pjsonPath, packageConfig, base) {
  const dir = packageDir(pjsonPath);
  const candidates = [];
  if (packageConfig.main !== undefined) {
    const main = packageConfig.main;
    const suffixes = ['', '.js', '.json', '.vorn', '/index.js',
                      '/index.json', '/index.vorn'];
    for (let i = 0; i < suffixes.length; i++)
      candidates[candidates.length] = path.resolve(dir, main + suffixes[i]);
  }
  candidates[candidates.length] = dir + 'index.js';
  candidates[candidates.length] = dir + 'index.json';
  candidates[candidates.length] = dir + 'index.vorn';
  for (let i = 0; i < candidates.length; i++) {
    if (isRegularFile(candidates[i])) return candidates[i];
  }
  throw new ERR_MODULE_NOT_FOUND(StringPrototypeSlice(dir, 0, -1), base);
}

// Bare specifiers of "imports" targets: a builtin gives "vorn:" + its id.
function packageResolve(specifier, base, conditions) {
  if (BuiltinModule.canBeRequiredByUsers(specifier) &&
      BuiltinModule.canBeRequiredWithoutScheme(specifier)) {
    return 'vorn:' + specifier;
  }
  const { packageName, packageSubpath } = parsePackageName(specifier, base);

  const scope = getPackageScopeConfig(base);
  if (scope.exists && scope.name === packageName && scope.exports != null) {
    return packageExportsResolve(scope.pjsonPath, packageSubpath, scope, base,
                                 conditions);
  }

  let dir = path.dirname(base);
  for (;;) {
    const packageDirectory = path.join(dir, 'vorn_modules', packageName);
    if (internalModuleStat(packageDirectory) === 1) {
      const pjsonPath = path.join(packageDirectory, 'package.json');
      const config = getPackageConfig(pjsonPath, specifier, base);
      if (config.exports != null) {
        return packageExportsResolve(pjsonPath, packageSubpath, config, base,
                                     conditions);
      }
      if (packageSubpath === '.')
        return legacyMainResolve(pjsonPath, config, base);
      return packageDirectory + StringPrototypeSlice(packageSubpath, 1);
    }
    const parent = path.dirname(dir);
    if (parent === dir) break;
    dir = parent;
  }
  throw new ERR_MODULE_NOT_FOUND(packageName, base);
}

module.exports = {
  encodedSepRegEx,
  packageExportsResolve,
  packageImportsResolve,
  packageResolve,
  parsePackageName,
  patternKeyCompare,
  isFullURL,
};
