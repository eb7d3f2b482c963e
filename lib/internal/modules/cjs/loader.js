'use strict';

// The CommonJS loader: resolution of require requests to files, the module
// cache, compilation of module wrappers and the "module" builtin's class.

const {
  ArrayIsArray,
  ArrayPrototypeConcat,
  ArrayPrototypeIncludes,
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshift,
  Error,
  FunctionPrototype,
  FunctionPrototypeCall,
  JSONParse,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ObjectKeys,
  ObjectPrototype,
  ObjectPrototypeHasOwnProperty,
  ObjectSetPrototypeOf,
  Proxy,
  ReflectDefineProperty,
  ReflectGet,
  ReflectSet,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  SafeWeakMap,
  SafeWeakSet,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  SyntaxError,
  Symbol,
  SyntaxErrorPrototype,
} = primordials;

// Set first: the ES module side and the helpers require this file back.
module.exports = {
  wrapSafe,
  takeExportsAtLoad,
  Module,
  toRealPath,
  realFileKind,
  readPackageScope,
  importFromCommonJS,
  cjsParseCache: new SafeWeakMap(),
  get hasLoadedAnyUserCJSModule() { return hasLoadedAnyUserCJSModule; },
  markEvalWrapper,
};

// Modules whose next compile is the runtime's own wrapper of evaluated
// text (--eval, stdin, a worker's eval): it comes from no file, so a
// policy has no integrity to check it against. What it loads is checked.
const evalWrappers = new SafeWeakSet();
function markEvalWrapper(module) {
  evalWrappers.add(module);
}

const { BuiltinModule } = require('internal/bootstrap/loaders');
const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_MODULE_SPECIFIER,
    ERR_REQUIRE_ESM,
    ERR_UNKNOWN_BUILTIN_MODULE,
  },
  setArrowMessage,
} = require('internal/errors');
const { getOptionValue } = require('internal/options');
const {
  deprecate,
  emitExperimentalWarning,
  filterOwnProperties,
} = require('internal/util');
const { isProxy } = internalBinding('types');
const { callCleaningUpOnThrow } = internalBinding('errors');
const {
  cjsConditions,
  filenameForCreateRequire,
  getPolicyManifest,
  hasEsmSyntax,
  loadBuiltinModule,
  makeRequireFunction,
  pathToFileURLText,
  stripBOM,
  validateRequireId,
} = require('internal/modules/cjs/helpers');
const packageJsonReader = require('internal/modules/package_json_reader');
const { validateString } = require('internal/validators');
// Package "exports" and "imports" maps are read only by the requests that
// meet one, so their resolver is loaded on first use.
let esmResolve;
function lazyEsmResolve() {
  esmResolve ??= require('internal/modules/esm/resolve');
  return esmResolve;
}
const path = require('path');
const fsBinding = internalBinding('fs');

const { cjsParseCache } = module.exports;

const moduleLog = require('internal/util/debuglog').debuglog('module', (fn) => {
  debug = fn;
  debugging = moduleLog.enabled;
});
let debug = moduleLog;
// False once the first message has shown the section off: the calls made
// for every module then skip their arguments too.
let debugging = true;

const preserveSymlinks = getOptionValue('--preserve-symlinks');
const preserveSymlinksMain = getOptionValue('--preserve-symlinks-main');
const pendingDeprecation = getOptionValue('--pending-deprecation');
const shouldReportRequiredModules =
  process.env.WATCH_REPORT_DEPENDENCIES !== undefined;

const kSlash = 47;  // '/'

// fs is loaded on first use: it is large and most of it is not needed here.
let fs;
// fs's own readFileSync and realpathSync, known only when this file loaded
// fs: ones found already loaded may have been replaced by then.
let builtinReadFileSync;
let builtinRealpathSync;
function lazyFs() {
  if (fs === undefined) {
    const loadedBefore = BuiltinModule.map.get('fs')?.loaded;
    fs = require('fs');
    if (!loadedBefore) {
      builtinReadFileSync = fs.readFileSync;
      builtinRealpathSync = fs.realpathSync;
    }
  }
  return fs;
}

// readFileSync's result without its argument handling, which costs more
// than the read: one native call opens, reads and closes. Anything unusual
// (a failed call, a path it refuses, not a regular file, an empty or large
// one, a short read) is left to readFileSync, which reports it as ever; a
// replaced readFileSync sees every module text, as it always has.
function readFileText(filename) {
  const fs = lazyFs();
  if (fs.readFileSync === builtinReadFileSync && typeof filename === 'string') {
    // The file resolution just found needs no second look at its kind.
    const size = filename === lastRegularFile ? lastRegularSize : undefined;
    lastRegularFile = undefined;
    const text = fsBinding.readModuleText(filename, size);
    if (text !== undefined) return text;
  }
  return fs.readFileSync(filename, 'utf8');
}

const {
  fs: { S_IFDIR, S_IFLNK, S_IFMT, S_IFREG },
} = internalBinding('constants');

// ---- Module records ---------------------------------------------------------

// Parents of the objects the constructor did not make itself.
const moduleParentCache = new SafeWeakMap();

// A constructed module keeps its parent, and its exports at load, in
// private fields, which scripts cannot see either and which cost less than
// weak map entries.
class ParentSlotBase {
  constructor(object) {
    return object;
  }
}
// No exports kept for the ES loader (see Module.prototype.load).
const noExportsAtLoad = Symbol('noExportsAtLoad');
module.exports.noExportsAtLoad = noExportsAtLoad;

class ParentSlot extends ParentSlotBase {
  #parent;
  // The exports the module had when its load finished, until the ES
  // loader's commonjs translator takes them.
  #exportsAtLoad = noExportsAtLoad;
  constructor(object, parent) {
    super(object);
    this.#parent = parent;
  }

  static keepExportsAtLoad(object, exports) {
    if (object.#exportsAtLoad === noExportsAtLoad)
      object.#exportsAtLoad = exports;
  }

  static takeExportsAtLoad(object) {
    const exports = object.#exportsAtLoad;
    object.#exportsAtLoad = noExportsAtLoad;
    return exports;
  }

  static has(object) {
    return object !== null &&
      (typeof object === 'object' || typeof object === 'function') &&
      #parent in object;
  }

  static get(object) {
    return object.#parent;
  }

  static set(object, parent) {
    object.#parent = parent;
  }
}

function parentOf(module) {
  return ParentSlot.has(module) ?
    ParentSlot.get(module) : moduleParentCache.get(module);
}

function setParentOf(module, parent) {
  if (ParentSlot.has(module)) ParentSlot.set(module, parent);
  else moduleParentCache.set(module, parent);
}

// path.dirname of the last path asked for: a module's constructor, load,
// compile and its first require all ask for the same file's directory.
let lastDirnameOf;
let lastDirname;
const builtinDirname = path.dirname;
function dirnameOf(filename) {
  // A replaced path.dirname sees every call, as it always has.
  if (path.dirname !== builtinDirname) {
    lastDirnameOf = undefined;
    return path.dirname(filename);
  }
  if (filename !== lastDirnameOf || typeof filename !== 'string') {
    lastDirname = path.dirname(filename);
    lastDirnameOf = filename;
  }
  return lastDirname;
}

function Module(id = '', parent) {
  this.id = id;
  this.path = dirnameOf(id);
  // A fresh module under the untouched prototypes: plain assignment makes
  // the same own data property as the definition, for less.
  if (new.target === Module && Module.prototype === modulePrototype &&
      ObjectGetPrototypeOf(modulePrototype) === ObjectPrototype &&
      !('exports' in this)) {
    this.exports = {};
  } else {
    ObjectDefineProperty(this, 'exports', {
      __proto__: null,
      value: {},
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
  // Only an object the engine just made for this call is sure to be fresh.
  if (new.target !== undefined && !ParentSlot.has(this))
    new ParentSlot(this, parent);
  else
    setParentOf(this, parent);
  updateChildren(parent, this, false);
  this.filename = null;
  this.loaded = false;
  this.children = [];
}

const modulePrototype = Module.prototype;

function updateChildren(parent, child, scan) {
  const children = parent?.children;
  if (children && !(scan && ArrayPrototypeIncludes(children, child))) {
    if (ArrayIsArray(children) && !isProxy(children)) {
      // ArrayPrototypePush's own steps for one element: the uncurried call
      // costs several times the push while the loader's code is still
      // warming up, which is most of a tree's loads.
      const length = children.length;
      children[length] = child;
      children.length = length + 1;
    } else {
      ArrayPrototypePush(children, child);
    }
  }
}

function getModuleParent() {
  return parentOf(this);
}

function setModuleParent(value) {
  setParentOf(this, value);
}

const parentDeprecation = 'module.parent is deprecated due to accuracy ' +
  'issues. Please use require.main to find program entry point instead.';
ObjectDefineProperty(Module.prototype, 'parent', {
  __proto__: null,
  get: pendingDeprecation ?
    deprecate(getModuleParent, parentDeprecation, 'DEP0144') :
    getModuleParent,
  set: pendingDeprecation ?
    deprecate(setModuleParent, parentDeprecation, 'DEP0144') :
    setModuleParent,
  configurable: true,
});

let isPreloading = false;
function isPreloadingGetter() { return isPreloading; }
ObjectDefineProperty(Module.prototype, 'isPreloading', {
  __proto__: null, get: isPreloadingGetter, configurable: true,
});
ObjectDefineProperty(BuiltinModule.prototype, 'isPreloading', {
  __proto__: null, get: isPreloadingGetter, configurable: true,
});

Module._cache = ObjectCreate(null);
Module._pathCache = ObjectCreate(null);
Module._extensions = ObjectCreate(null);
Module.globalPaths = [];
let modulePaths = [];

// Files found for relative requests: by the requiring module's directory,
// then by the request, which is mostly a literal of the module's code and
// so costs no new key (a joined key made a new string for every load).
const relativeResolveCache = new SafeMap();
let lastRelativeDirectory;
let lastRelativeRequests;
let requireDepth = 0;
let statCache = null;
let hasLoadedAnyUserCJSModule = false;

Module._debug = deprecate(debug, 'Module._debug is deprecated.', 'DEP0077');

// ---- Builtins ---------------------------------------------------------------

// Public builtins in id order, those that need the "vorn:" scheme left
// out. Whether one can be loaded by users at all is read now: "wasi"
// depends on an option already applied.
const publicBuiltins = (() => {
  const ids = [];
  const candidates = BuiltinModule.getNonInternalIds();
  for (let i = 0; i < candidates.length; i++) {
    const id = candidates[i];
    if (BuiltinModule.canBeRequiredByUsers(id) &&
        BuiltinModule.canBeRequiredWithoutScheme(id)) {
      ArrayPrototypePush(ids, id);
    }
  }
  return ObjectFreeze(ids);
})();
Module.builtinModules = publicBuiltins;

// Filled on the first call: it depends only on the frozen list above (not
// on what Module.builtinModules is later set to) and on the fixed
// scheme-only names.
let builtinNames;
function makeBuiltinNames() {
  const names = new SafeSet();
  for (let i = 0; i < publicBuiltins.length; i++) {
    names.add(publicBuiltins[i]);
    names.add(`vorn:${publicBuiltins[i]}`);
  }
  const schemeOnly = BuiltinModule.getSchemeOnlyModuleNames();
  for (let i = 0; i < schemeOnly.length; i++) {
    if (BuiltinModule.exists(schemeOnly[i]))
      names.add(`vorn:${schemeOnly[i]}`);
  }
  return names;
}

Module.isBuiltin = function isBuiltin(name) {
  builtinNames ??= makeBuiltinNames();
  return builtinNames.has(name);
};

// StringPrototypeStartsWith(request, 'vorn:') without the uncurried call,
// which costs more than the test itself on every require.
function hasVornScheme(request) {
  if (typeof request !== 'string')
    return StringPrototypeStartsWith(request, 'vorn:');
  return request[4] === ':' && request[0] === 'v' && request[1] === 'o' &&
    request[2] === 'r' && request[3] === 'n';
}

// StringPrototypeEndsWith by indexing, for the tests every load makes.
function endsWith(text, suffix) {
  if (typeof text !== 'string') return StringPrototypeEndsWith(text, suffix);
  const offset = text.length - suffix.length;
  if (offset < 0) return false;
  for (let i = 0; i < suffix.length; i++) {
    if (text[offset + i] !== suffix[i]) return false;
  }
  return true;
}

// No builtin id starts with "." or "/": paths and relative requests need
// none of the builtin tables' lookups.
function mayNameBuiltin(id) {
  return typeof id !== 'string' || (id[0] !== '/' && id[0] !== '.');
}

function isBuiltinRequest(request) {
  if (!mayNameBuiltin(request)) return false;
  if (hasVornScheme(request))
    return !!BuiltinModule.canBeRequiredByUsers(StringPrototypeSlice(request, 5));
  return !!BuiltinModule.canBeRequiredByUsers(request) &&
    BuiltinModule.canBeRequiredWithoutScheme(request);
}

// ---- The wrapper --------------------------------------------------------------

let wrapperPatched = false;
const wrapperStrings = [
  '(function (exports, require, module, __filename, __dirname) { ',
  '\n});',
];
let wrap = function(script) {
  return Module.wrapper[0] + script + Module.wrapper[1];
};
let wrapperProxy = new Proxy(wrapperStrings, {
  __proto__: null,
  set(target, property, value, receiver) {
    wrapperPatched = true;
    return ReflectSet(target, property, value, receiver);
  },
  defineProperty(target, property, descriptor) {
    wrapperPatched = true;
    return ReflectDefineProperty(target, property, descriptor);
  },
});
ObjectDefineProperty(Module, 'wrap', {
  __proto__: null,
  get() { return wrap; },
  set(value) {
    wrapperPatched = true;
    wrap = value;
  },
  configurable: true,
});
ObjectDefineProperty(Module, 'wrapper', {
  __proto__: null,
  get() { return wrapperProxy; },
  set(value) {
    wrapperPatched = true;
    wrapperProxy = value;
  },
  configurable: true,
});

// ---- Stats and package.json records -----------------------------------------

function stat(filename) {
  // Also reached as Module._stat, with whatever a caller passes. The
  // validator's wrapper costs more than the test: it is called only to throw.
  if (typeof filename !== 'string')
    validateString(filename, 'filename');
  filename = path.toNamespacedPath(filename);
  if (statCache !== null) {
    // A module's requests all stat its directory first.
    if (statCache === lastStatCache && filename === lastStatName)
      return lastStatResult;
    const result = statCache.get(filename);
    if (result !== undefined) return rememberStat(filename, result);
  }
  const result = statKnowingLinks(filename);
  if (statCache !== null && result >= 0) {
    statCache.set(filename, result);
    rememberStat(filename, result);
  }
  return result;
}

// The stat cache's entries never change while it lives, so its last answer
// stands for it.
let lastStatCache = null;
let lastStatName;
let lastStatResult;
function rememberStat(filename, result) {
  lastStatCache = statCache;
  lastStatName = filename;
  lastStatResult = result;
  return result;
}

// internalModuleStat's answer. A name in a directory realpath knows to be
// real is looked at without following links: when it is no link, that one
// look also tells realpath that the name is real, which saves its own look.
function statKnowingLinks(filename) {
  const lastSlash = typeof filename === 'string' && filename[0] === '/' ?
    StringPrototypeLastIndexOf(filename, '/') : -1;
  const nameLength = filename.length - lastSlash - 1;
  if (lastSlash > 0 && nameLength > 0 &&
      !(filename[lastSlash + 1] === '.' &&
        (nameLength === 1 ||
         (nameLength === 2 && filename[lastSlash + 2] === '.'))) &&
      StringPrototypeIndexOf(filename, '\u0000') === -1) {
    const dir = StringPrototypeSlice(filename, 0, lastSlash);
    // Entries are never dropped nor changed: the last directory found real
    // needs no second look in the cache.
    if (dir === lastRealDirectory || realpathCache.get(dir) === dir) {
      lastRealDirectory = dir;
      const ctx = {};
      const stats = fsBinding.lstat(filename, false, undefined, ctx);
      // A failed look fails as the one following links would.
      if (ctx.errno !== undefined) return ctx.errno;
      if (ctx.error === undefined && (stats[1] & S_IFMT) !== S_IFLNK) {
        if ((stats[1] & S_IFMT) === S_IFREG) {
          lastRegularFile = filename;
          lastRegularSize = stats[8];
        }
        realpathCache.set(filename, filename);
        lastRealName = filename;
        // internalModuleStat's test: the directory bit alone.
        return (stats[1] & S_IFDIR) !== 0 ? 1 : 0;
      }
    }
  }
  return fsBinding.internalModuleStat(filename);
}
let lastRealDirectory;

// For the ES module resolver: 0 when `filename` is a regular file, 1 a
// directory, -1 anything else, when one look without following links can
// tell (a name that is no link in a directory known real, which realpath
// then knows real too); undefined when it cannot, or the look failed.
function realFileKind(filename) {
  const lastSlash = filename[0] === '/' ?
    StringPrototypeLastIndexOf(filename, '/') : -1;
  const nameLength = filename.length - lastSlash - 1;
  if (lastSlash <= 0 || nameLength <= 0 ||
      (filename[lastSlash + 1] === '.' &&
       (nameLength === 1 ||
        (nameLength === 2 && filename[lastSlash + 2] === '.'))) ||
      StringPrototypeIndexOf(filename, '\u0000') !== -1) {
    return undefined;
  }
  const dir = StringPrototypeSlice(filename, 0, lastSlash);
  if (dir !== lastRealDirectory && realpathCache.get(dir) !== dir) return;
  lastRealDirectory = dir;
  const ctx = {};
  const stats = fsBinding.lstat(filename, false, undefined, ctx);
  if (ctx.errno !== undefined || ctx.error !== undefined) return;
  const type = stats[1] & S_IFMT;
  if (type === S_IFLNK) return;
  realpathCache.set(filename, filename);
  lastRealName = filename;
  return type === S_IFREG ? 0 : type === S_IFDIR ? 1 : -1;
}

// The last name statKnowingLinks found real: the one its caller asks
// realpath for next.
let lastRealName;
// The last name statKnowingLinks found a regular file, and its size.
let lastRegularFile;
let lastRegularSize;

const packageJsonCache = new SafeMap();
const packageKeys = ['name', 'main', 'exports', 'imports', 'type'];

// The same directory is asked for in the same spelling again and again:
// keyed by that spelling (absolute ones only: the others follow the current
// directory), a hit needs no path.resolve.
const packageByRequestPath = new SafeMap();

function isAbsoluteString(value) {
  return typeof value === 'string' && value[0] === '/';
}

function readPackage(requestPath) {
  const known = packageByRequestPath.get(requestPath);
  if (known !== undefined) return known;
  const jsonPath = path.resolve(requestPath, 'package.json');
  const existing = packageJsonCache.get(jsonPath);
  if (existing !== undefined) {
    rememberPackage(requestPath, existing);
    return existing;
  }

  const result = packageJsonReader.read(jsonPath);
  if (result.string === undefined) {
    packageJsonCache.set(jsonPath, false);
    rememberPackage(requestPath, false);
    return false;
  }
  // Texts naming none of the keys are not worth parsing.
  const json = result.containsKeys ? result.string : '{}';
  let parsed;
  try {
    parsed = JSONParse(json);
    if (parsed === null || typeof parsed !== 'object' || ArrayIsArray(parsed)) {
      // eslint-disable-next-line no-restricted-syntax
      throw new SyntaxError('the package.json text is not a JSON object');
    }
  } catch (e) {
    e.path = jsonPath;
    e.message = 'Error parsing ' + jsonPath + ': ' + e.message;
    throw e;
  }
  const filtered = filterOwnProperties(parsed, packageKeys);
  packageJsonCache.set(jsonPath, filtered);
  rememberPackage(requestPath, filtered);
  return filtered;
}

function rememberPackage(requestPath, record) {
  if (isAbsoluteString(requestPath))
    packageByRequestPath.set(requestPath, record);
}

let _stat = stat;
let _readPackage = readPackage;
ObjectDefineProperty(Module, '_stat', {
  __proto__: null,
  get() { return _stat; },
  set(value) {
    emitExperimentalWarning('Module._stat');
    _stat = value;
  },
  configurable: true,
});
ObjectDefineProperty(Module, '_readPackage', {
  __proto__: null,
  get() { return _readPackage; },
  set(value) {
    emitExperimentalWarning('Module._readPackage');
    _readPackage = value;
  },
  configurable: true,
});

// Scopes found through the default reader, by the directory they were
// looked up from: its records never change, so neither does the walk.
const packageScopeCache = new SafeMap();

// The nearest package.json record above a file, never past vorn_modules.
function readPackageScope(checkPath) {
  const scope = packageScopeOf(checkPath);
  // A fresh record each time: callers outside may keep or change it.
  return scope && { data: scope.data, path: scope.path };
}

// readPackageScope for the loader itself, which only reads the record.
function packageScopeOf(checkPath) {
  if (_readPackage !== readPackage || !isAbsoluteString(checkPath))
    return walkPackageScope(checkPath);
  // A module's own load asks for its file, and then each of its requires
  // asks for the same file again.
  if (checkPath === lastScopeCheckPath) return lastScope;
  const directory = directoryOf(checkPath);
  // Modules of one directory mostly load one after another.
  let scope = directory === lastScopeDirectory ?
    lastScope : packageScopeCache.get(directory);
  if (scope === undefined) {
    scope = walkPackageScope(checkPath);
    packageScopeCache.set(directory, scope);
  }
  lastScopeDirectory = directory;
  lastScopeCheckPath = checkPath;
  lastScope = scope;
  return scope;
}
let lastScopeCheckPath;
let lastScopeDirectory;
let lastScope;

// An absolute path up to its last "/". The module being loaded has had its
// path.dirname taken just before, which is the same text when the path has
// no trailing "/" and is not in the root directory.
function directoryOf(checkPath) {
  if (checkPath === lastDirnameOf && path.dirname === builtinDirname &&
      lastDirname.length > 1 && checkPath[checkPath.length - 1] !== '/') {
    return lastDirname;
  }
  return StringPrototypeSlice(checkPath, 0,
                              StringPrototypeLastIndexOf(checkPath, '/'));
}

function walkPackageScope(checkPath) {
  const rootSeparatorIndex = StringPrototypeIndexOf(checkPath, '/');
  let separatorIndex;
  do {
    separatorIndex = StringPrototypeLastIndexOf(checkPath, '/');
    checkPath = StringPrototypeSlice(checkPath, 0, separatorIndex);
    if (endsWith(checkPath, '/vorn_modules')) return false;
    const pjson = _readPackage(checkPath + '/');
    if (pjson) return { data: pjson, path: checkPath };
  } while (separatorIndex > rootSeparatorIndex);
  return false;
}

// ---- Files, extensions and directories ----------------------------------------

const realpathCache = new SafeMap();

let realpathOptions;
function toRealPath(requestPath) {
  // Its keys are resolved paths, which realpathSync answers from it first.
  const known = requestPath === lastRealName ?
    requestPath : realpathCache.get(requestPath);
  if (known && lazyFs().realpathSync === builtinRealpathSync) return known;
  if (realpathOptions === undefined) {
    const { realpathCacheKey } = require('internal/fs/utils');
    realpathOptions = { [realpathCacheKey]: realpathCache };
  }
  return lazyFs().realpathSync(requestPath, realpathOptions);
}

function tryFile(requestPath, isMain) {
  const rc = _stat(requestPath);
  if (rc !== 0) return false;
  if (preserveSymlinks && !isMain) return path.resolve(requestPath);
  return toRealPath(requestPath);
}

function tryExtensions(basePath, exts, isMain) {
  for (let i = 0; i < exts.length; i++) {
    const filename = tryFile(basePath + exts[i], isMain);
    if (filename) return filename;
  }
  return false;
}

function tryPackage(requestPath, exts, isMain, originalPath) {
  const record = _readPackage(requestPath);
  const main = record ? record.main : undefined;
  if (typeof main !== 'string' || main === '')
    return tryExtensions(path.resolve(requestPath, 'index'), exts, isMain);

  const filename = path.resolve(requestPath, main);
  let actual = tryFile(filename, isMain) ||
    tryExtensions(filename, exts, isMain) ||
    tryExtensions(path.resolve(filename, 'index'), exts, isMain);
  if (actual === false) {
    actual = tryExtensions(path.resolve(requestPath, 'index'), exts, isMain);
    const jsonPath = path.resolve(requestPath, 'package.json');
    if (!actual) {
      // eslint-disable-next-line no-restricted-syntax
      const err = new Error(
        `Cannot find module '${filename}'. ` +
        'Please verify that the package.json has a valid "main" entry');
      err.code = 'MODULE_NOT_FOUND';
      err.path = jsonPath;
      err.requestPath = originalPath;
      throw err;
    }
    process.emitWarning(
      `Invalid 'main' field in '${jsonPath}' of '${main}'. ` +
      'Please either fix that or report it to the module author',
      'DeprecationWarning',
      'DEP0128');
  }
  return actual;
}

// In "a.b.c", ".b.c" is tried before ".c"; a leading dot does not count.
function findLongestRegisteredExtension(filename) {
  // "name.js" has no other extension to try, and ".js" is also the answer
  // when nothing registered matches: it needs no lookup.
  if (typeof filename === 'string' && path.basename === builtinBasename &&
      isPlainJsName(filename)) {
    return '.js';
  }
  const name = path.basename(filename);
  let index;
  let startIndex = 0;
  while ((index = StringPrototypeIndexOf(name, '.', startIndex)) !== -1) {
    startIndex = index + 1;
    if (index === 0) continue;
    const extension = StringPrototypeSlice(name, index);
    if (Module._extensions[extension]) return extension;
  }
  return '.js';
}

const builtinBasename = path.basename;

// Whether the last component of `filename` is a name, with no dot of its
// own, followed by ".js".
function isPlainJsName(filename) {
  const length = filename.length;
  if (length < 4 || filename[length - 1] !== 's' ||
      filename[length - 2] !== 'j' || filename[length - 3] !== '.') {
    return false;
  }
  for (let i = length - 4; i >= 0; i--) {
    const c = filename[i];
    if (c === '/') return i < length - 4;
    if (c === '.') return false;
  }
  return true;
}

// ---- Package exports, imports and self-reference ----------------------------

function createEsmNotFoundErr(request, filepath) {
  // eslint-disable-next-line no-restricted-syntax
  const err = new Error(`Cannot find module '${request}'`);
  err.code = 'MODULE_NOT_FOUND';
  if (filepath) err.path = filepath;
  return err;
}

let urlHelpers;
function lazyUrl() {
  urlHelpers ??= require('internal/url');
  return urlHelpers;
}

// The package maps take and give URLs.
function finalizeEsmResolution(resolved, parentPath, pkgPath) {
  if (resolved.protocol === 'vorn:')
    return StringPrototypeSlice(resolved.href, 5);
  const { encodedSepRegEx } = lazyEsmResolve();
  if (RegExpPrototypeExec(encodedSepRegEx, resolved.pathname) !== null) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      resolved.pathname, 'must not include encoded "/" or "\\" characters',
      parentPath);
  }
  const filename = lazyUrl().fileURLToPath(resolved);
  const actual = tryFile(filename);
  if (actual) return actual;
  throw createEsmNotFoundErr(filename, path.resolve(pkgPath, 'package.json'));
}

function trySelfParentPath(parent) {
  if (!parent) return false;
  if (parent.filename) return parent.filename;
  if (parent.id === '<repl>' || parent.id === 'internal/preload') {
    try {
      return process.cwd() + path.sep;
    } catch {
      return false;
    }
  }
}

function trySelf(parentPath, request) {
  if (!parentPath) return false;
  const scope = packageScopeOf(parentPath);
  if (!scope) return false;
  const { data: pkg, path: pkgPath } = scope;
  // "exports": null restricts nothing, as in resolveExports.
  if (pkg.exports === undefined || pkg.exports === null ||
      typeof pkg.name !== 'string') {
    return false;
  }

  let expansion;
  if (request === pkg.name) {
    expansion = '.';
  } else if (StringPrototypeStartsWith(request, `${pkg.name}/`)) {
    expansion = '.' + StringPrototypeSlice(request, pkg.name.length);
  } else {
    return false;
  }

  const jsonPath = pkgPath + '/package.json';
  try {
    return finalizeEsmResolution(
      lazyEsmResolve().packageExportsResolve(
        lazyUrl().pathToFileURL(jsonPath), expansion, pkg,
        lazyUrl().pathToFileURL(parentPath), cjsConditions),
      parentPath, pkgPath);
  } catch (e) {
    if (e.code === 'ERR_MODULE_NOT_FOUND')
      throw createEsmNotFoundErr(request, jsonPath);
    throw e;
  }
}

// A package name, optionally scoped, then an optional subpath.
const EXPORTS_PATTERN = /^((?:@[^/\\%]+\/)?[^./\\%][^/\\%]*)(\/.*)?$/;

function resolveExports(nmPath, request) {
  const match = RegExpPrototypeExec(EXPORTS_PATTERN, request);
  if (match === null) return;
  const name = match[1];
  const expansion = match[2] || '';
  const pkgPath = path.resolve(nmPath, name);
  const pkg = _readPackage(pkgPath);
  if (pkg && pkg.exports !== null && pkg.exports !== undefined) {
    const jsonPath = path.resolve(pkgPath, 'package.json');
    try {
      return finalizeEsmResolution(
        lazyEsmResolve().packageExportsResolve(
          lazyUrl().pathToFileURL(jsonPath), '.' + expansion, pkg, null,
          cjsConditions),
        null, pkgPath);
    } catch (e) {
      if (e.code === 'ERR_MODULE_NOT_FOUND')
        throw createEsmNotFoundErr(request, jsonPath);
      throw e;
    }
  }
}

// ---- Search -----------------------------------------------------------------

function reportModuleToWatchMode(filenames) {
  if (process.send)
    process.send({ 'watch:require': filenames });
}

Module._findPath = function(request, paths, isMain) {
  const absoluteRequest = path.isAbsolute(request);
  if (absoluteRequest) {
    paths = [''];
  } else if (!paths || paths.length === 0) {
    return false;
  }

  const cacheKey = request + '\x00' + joinSearchPaths(paths);
  const entry = Module._pathCache[cacheKey];
  if (entry) return entry;

  // Plain indexing: these tests run for every request.
  const len = request.length;
  const last = request[len - 1];
  const trailingSlash = len > 0 &&
    (last === '/' || request === '.' || request === '..' ||
     (last === '.' && (request[len - 2] === '/' ||
                       (request[len - 2] === '.' && request[len - 3] === '/'))));
  const isRelative = request === '.' || request === '..' ||
    (request[0] === '.' &&
     (request[1] === '/' || (request[1] === '.' && request[2] === '/')));
  // A request leading out of its search directory may work even where that
  // directory is missing.
  let insidePath = true;
  if (isRelative && mayLeaveDirectory(request)) {
    const normalized = path.normalize(request);
    insidePath = !(normalized[0] === '.' && normalized[1] === '.');
  }

  let exts;
  for (let i = 0; i < paths.length; i++) {
    const curPath = paths[i];
    if (insidePath && curPath && _stat(curPath) < 1) continue;

    // A request starting with "." never names a package.
    if (!absoluteRequest && request[0] !== '.') {
      const exportsResolved = resolveExports(curPath, request);
      if (exportsResolved) return exportsResolved;
    }

    const basePath = path.resolve(curPath, request);
    let filename;
    const rc = _stat(basePath);
    if (!trailingSlash) {
      if (rc === 0) {
        const preserve = isMain ? preserveSymlinksMain : preserveSymlinks;
        filename = preserve ? path.resolve(basePath) : toRealPath(basePath);
      }
      if (!filename) {
        exts ??= ObjectKeys(Module._extensions);
        filename = tryExtensions(basePath, exts, isMain);
      }
    }
    if (!filename && rc === 1) {
      exts ??= ObjectKeys(Module._extensions);
      filename = tryPackage(basePath, exts, isMain, request);
    }

    if (filename) {
      Module._pathCache[cacheKey] = filename;
      return filename;
    }

    if (shouldReportRequiredModules) {
      exts ??= ObjectKeys(Module._extensions);
      reportModuleToWatchMode(ArrayPrototypeConcat(
        [basePath], ArrayPrototypeMap(exts, (ext) => basePath + ext)));
    }
  }
  return false;
};

// Whether a relative request has a ".." segment, the only way out of its
// search directory; most have none and need no normalizing to tell.
function mayLeaveDirectory(request) {
  for (let i = 0; i + 1 < request.length; i++) {
    if (request[i] === '.' && request[i + 1] === '.' &&
        (i === 0 || request[i - 1] === '/') &&
        (i + 2 === request.length || request[i + 2] === '/')) {
      return true;
    }
  }
  return false;
}

// The path cache key's tail; one search directory is the common case.
function joinSearchPaths(paths) {
  if (paths.length !== 1) return ArrayPrototypeJoin(paths, '\x00');
  const only = paths[0];
  return only === undefined || only === null ? '' : `${only}`;
}

// "vorn_modules" backwards: components are compared from their end.
const vmChars = ArrayPrototypeMap(
  StringPrototypeSplit('seludom_nrov', ''),
  (c) => StringPrototypeCharCodeAt(c, 0));
const vmLen = vmChars.length;

// Every module of a directory asks for the same list; each gets a copy.
const vornModulePathsCache = new SafeMap();

Module._vornModulePaths = function(from) {
  // Modules of one directory mostly load one after another.
  if (lastPaths !== undefined && from === lastPathsFrom)
    return ArrayPrototypeSlice(lastPaths);
  const known = vornModulePathsCache.get(from);
  if (known !== undefined) {
    lastPathsFrom = from;
    lastPaths = known;
    return ArrayPrototypeSlice(known);
  }
  const paths = vornModulePathsOf(from);
  if (isAbsoluteString(from)) {
    vornModulePathsCache.set(from, paths);
    lastPathsFrom = from;
    lastPaths = paths;
  }
  return ArrayPrototypeSlice(paths);
};
let lastPathsFrom;
let lastPaths;

function vornModulePathsOf(from) {
  from = path.resolve(from);
  if (from === '/') return ['/vorn_modules'];

  const paths = [];
  let matched = 0;
  let last = from.length;
  for (let i = from.length - 1; i >= 0; --i) {
    const code = StringPrototypeCharCodeAt(from, i);
    if (code === kSlash) {
      if (matched !== vmLen)
        ArrayPrototypePush(paths, StringPrototypeSlice(from, 0, last) +
                                  '/vorn_modules');
      last = i;
      matched = 0;
    } else if (matched !== -1) {
      matched = vmChars[matched] === code ? matched + 1 : -1;
    }
  }
  ArrayPrototypePush(paths, '/vorn_modules');
  return paths;
}

Module._resolveLookupPaths = function(request, parent) {
  if (isBuiltinRequest(request)) {
    debug('looking for %j in []', request);
    return null;
  }

  if (request[0] !== '.' ||
      (request.length > 1 && request[1] !== '.' && request[1] !== '/')) {
    let paths = ArrayPrototypeSlice(modulePaths);
    if (parent?.paths?.length)
      paths = ArrayPrototypeConcat(parent.paths, paths);
    debug('looking for %j in %j', request, paths);
    return paths.length > 0 ? paths : null;
  }

  // REPL and evaluated code resolve relative requests from the current
  // directory.
  if (!parent || !parent.id || !parent.filename) {
    debug('looking for %j in ["."]', request);
    return ['.'];
  }

  if (debugging)
    debug('RELATIVE: requested: %s from parent.id %s', request, parent.id);
  const parentDir = [dirnameOf(parent.filename)];
  if (debugging) debug('looking for %j', parentDir);
  return parentDir;
};

Module._resolveFilename = function(request, parent, isMain, options) {
  if (isBuiltinRequest(request)) return request;

  let paths;
  if (typeof options === 'object' && options !== null) {
    if (ArrayIsArray(options.paths)) {
      if (StringPrototypeStartsWith(request, './') ||
          StringPrototypeStartsWith(request, '../')) {
        paths = options.paths;
      } else {
        const fakeParent = new Module('', null);
        paths = [];
        for (let i = 0; i < options.paths.length; i++) {
          fakeParent.paths = Module._vornModulePaths(options.paths[i]);
          const lookupPaths =
            Module._resolveLookupPaths(request, fakeParent) || [];
          for (let j = 0; j < lookupPaths.length; j++) {
            if (!ArrayPrototypeIncludes(paths, lookupPaths[j]))
              ArrayPrototypePush(paths, lookupPaths[j]);
          }
        }
      }
    } else if (options.paths === undefined) {
      paths = Module._resolveLookupPaths(request, parent);
    } else {
      throw new ERR_INVALID_ARG_VALUE('options.paths', options.paths);
    }
  } else {
    paths = Module._resolveLookupPaths(request, parent);
  }

  if (request[0] === '#' &&
      (parent?.filename || parent?.id === '<repl>')) {
    const parentPath = parent?.filename ?? process.cwd() + path.sep;
    const scope = packageScopeOf(parentPath);
    if (scope && scope.data.imports !== null &&
        scope.data.imports !== undefined) {
      try {
        return finalizeEsmResolution(
          lazyEsmResolve().packageImportsResolve(
            request, lazyUrl().pathToFileURL(parentPath), cjsConditions),
          parentPath, scope.path);
      } catch (e) {
        if (e.code === 'ERR_MODULE_NOT_FOUND')
          throw createEsmNotFoundErr(request);
        throw e;
      }
    }
  }

  const parentPath = trySelfParentPath(parent);
  const selfResolved = trySelf(parentPath, request);
  if (selfResolved) {
    const cacheKey = request + '\x00' + (paths ? joinSearchPaths(paths) : '');
    Module._pathCache[cacheKey] = selfResolved;
    return selfResolved;
  }

  const filename = Module._findPath(request, paths, isMain);
  if (filename) return filename;

  const requireStack = [];
  for (let cursor = parent; cursor; cursor = parentOf(cursor)) {
    ArrayPrototypePush(requireStack, cursor.filename || cursor.id);
  }
  let message = `Cannot find module '${request}'`;
  if (requireStack.length > 0) {
    message = message + '\nRequire stack:\n- ' +
      ArrayPrototypeJoin(requireStack, '\n- ');
  }
  // eslint-disable-next-line no-restricted-syntax
  const err = new Error(message);
  err.code = 'MODULE_NOT_FOUND';
  err.requireStack = requireStack;
  throw err;
};

// ---- Loading ------------------------------------------------------------------

function emitCircularRequireWarning(prop) {
  process.emitWarning(
    `Accessing non-existent property '${String(prop)}' of module exports ` +
    'inside circular dependency');
}

// The prototype of a partial exports object handed out inside a cycle:
// reading what is not (yet) there warns.
const CircularRequirePrototypeWarningProxy = new Proxy(ObjectCreate(
  ObjectPrototype), {
  __proto__: null,
  get(target, prop, receiver) {
    if (prop in target || prop === '__esModule')
      return ReflectGet(target, prop, receiver);
    emitCircularRequireWarning(prop);
    return undefined;
  },
  getOwnPropertyDescriptor(target, prop) {
    if (ObjectPrototypeHasOwnProperty(target, prop) || prop === '__esModule')
      return ObjectGetOwnPropertyDescriptor(target, prop);
    emitCircularRequireWarning(prop);
    return undefined;
  },
});

// Until a partial exports object gets that prototype, no object can have
// it, and a finished load need not look.
let circularPrototypeHandedOut = false;

function getExportsForCircularRequire(module) {
  const exports = module.exports;
  if (exports !== null && typeof exports === 'object' && !isProxy(exports) &&
      ObjectGetPrototypeOf(exports) === ObjectPrototype &&
      !exports.__esModule) {
    circularPrototypeHandedOut = true;
    ObjectSetPrototypeOf(exports, CircularRequirePrototypeWarningProxy);
  }
  return exports;
}

// The relative resolve cache's requests of a directory; with `create`, an
// empty one where there is none yet.
function relativeRequestsOf(directory, create) {
  // Modules of one directory mostly load one after another.
  if (directory === lastRelativeDirectory) return lastRelativeRequests;
  let requests = relativeResolveCache.get(directory);
  if (requests === undefined) {
    if (!create) return undefined;
    requests = new SafeMap();
    relativeResolveCache.set(directory, requests);
  }
  lastRelativeDirectory = directory;
  lastRelativeRequests = requests;
  return requests;
}

Module._load = function(request, parent, isMain) {
  let relativeDirectory;
  let relativeRequest;
  if (parent) {
    if (debugging)
      debug('Module._load REQUEST %s parent: %s', request, parent.id);
    // Both as the cache's one joined key took them, in the same order.
    const parentPath = parent.path;
    relativeDirectory =
      typeof parentPath === 'string' ? parentPath : `${parentPath}`;
    relativeRequest = typeof request === 'string' ? request : `${request}`;
    const filename =
      relativeRequestsOf(relativeDirectory, false)?.get(relativeRequest);
    if (filename !== undefined) {
      if (shouldReportRequiredModules) reportModuleToWatchMode([filename]);
      const cachedModule = Module._cache[filename];
      if (cachedModule !== undefined) {
        updateChildren(parent, cachedModule, true);
        if (!cachedModule.loaded)
          return getExportsForCircularRequire(cachedModule);
        return cachedModule.exports;
      }
      relativeRequestsOf(relativeDirectory, false).delete(relativeRequest);
    }
  }

  if (hasVornScheme(request)) {
    const id = StringPrototypeSlice(request, 5);
    const module = loadBuiltinModule(id, request);
    if (!module?.canBeRequiredByUsers)
      throw new ERR_UNKNOWN_BUILTIN_MODULE(request);
    return module.exports;
  }

  const filename = Module._resolveFilename(request, parent, isMain);
  const cachedModule = Module._cache[filename];
  if (cachedModule !== undefined) {
    updateChildren(parent, cachedModule, true);
    if (cachedModule.loaded) return cachedModule.exports;
    const parseCached = cjsParseCache.get(cachedModule);
    if (!parseCached || parseCached.loaded)
      return getExportsForCircularRequire(cachedModule);
    parseCached.loaded = true;
  }

  if (mayNameBuiltin(filename) &&
      BuiltinModule.canBeRequiredWithoutScheme(filename)) {
    const mod = loadBuiltinModule(filename, request);
    if (mod?.canBeRequiredByUsers) return mod.exports;
  }

  const module = cachedModule || new Module(filename, parent);
  if (isMain) {
    process.mainModule = module;
    module.id = '.';
  }

  if (shouldReportRequiredModules) reportModuleToWatchMode([filename]);
  Module._cache[filename] = module;
  if (relativeDirectory !== undefined) {
    relativeRequestsOf(relativeDirectory, true)
      .set(relativeRequest, filename);
  }

  // Not a `finally`: it would rethrow a thrown non-error from its own line.
  callCleaningUpOnThrow(() => module.load(filename), () => {
    delete Module._cache[filename];
    if (parent !== undefined && parent !== null) {
      if (relativeDirectory !== undefined)
        relativeRequestsOf(relativeDirectory, false)?.delete(relativeRequest);
      const children = parent?.children;
      if (ArrayIsArray(children)) {
        const index = ArrayPrototypeIndexOf(children, module);
        if (index !== -1) ArrayPrototypeSplice(children, index, 1);
      }
    }
  });
  if (circularPrototypeHandedOut && module.exports !== null &&
      typeof module.exports === 'object' &&
      !isProxy(module.exports) &&
      ObjectGetPrototypeOf(module.exports) ===
        CircularRequirePrototypeWarningProxy) {
    ObjectSetPrototypeOf(module.exports, ObjectPrototype);
  }
  return module.exports;
};

Module.prototype.load = function(filename) {
  if (debugging) debug('load %j for module %j', filename, this.id);
  if (this.loaded) {
    // eslint-disable-next-line no-restricted-syntax
    throw new Error(`Module ${filename} is already loaded`);
  }
  this.filename = filename;
  this.paths = Module._vornModulePaths(dirnameOf(filename));

  const extension = findLongestRegisteredExtension(filename);
  if (endsWith(filename, '.mjs') && !Module._extensions['.mjs'])
    throw new ERR_REQUIRE_ESM(filename, true);

  Module._extensions[extension](this, filename);
  this.loaded = true;

  // The ES loader's commonjs translator takes the exports as they were when
  // loading finished.
  esmLoaderRecord ??= BuiltinModule.map.get('internal/process/esm_loader');
  if (esmLoaderRecord?.loaded) {
    // A constructed module keeps them itself, for less than a weak map entry.
    if (ParentSlot.has(this)) {
      ParentSlot.keepExportsAtLoad(this, this.exports);
    } else {
      const { esmLoader } = esmLoaderRecord.exports;
      if (!esmLoader.cjsCache.has(this))
        esmLoader.cjsCache.set(this, this.exports);
    }
  }
};

// The builtin's record, made once at start-up.
let esmLoaderRecord;

// The exports `module` had when its load finished, taken once by `loader`'s
// commonjs translator; noExportsAtLoad when there are none to take. Only the
// process's own ES loader is given them.
function takeExportsAtLoad(loader, module) {
  if (ParentSlot.has(module)) {
    if (loader !== require('internal/process/esm_loader').esmLoader)
      return noExportsAtLoad;
    return ParentSlot.takeExportsAtLoad(module);
  }
  if (!loader.cjsCache.has(module)) return noExportsAtLoad;
  const exports = loader.cjsCache.get(module);
  loader.cjsCache.delete(module);
  return exports;
}

Module.prototype.require = function(id) {
  validateRequireId(id);
  requireDepth++;
  try {
    return Module._load(id, this, false);
  } finally {
    requireDepth--;
  }
};


// Warns when a main module that failed to compile looks like an ES module.
function enrichCJSError(err, content) {
  if (err !== null && typeof err === 'object' &&
      ObjectGetPrototypeOf(err) === SyntaxErrorPrototype &&
      hasEsmSyntax(content || '')) {
    require('internal/process/warning').emitWarningSync(
      'To load an ES module, set "type": "module" in the package.json or ' +
      'use the .mjs extension.');
  }
}

// The engine takes a "#!" line only at the start of a script, not of a
// function body: it stays as an empty line so that line numbers hold.
function stripShebang(content) {
  if (typeof content === 'string' ? content[0] === '#' && content[1] === '!' :
    StringPrototypeStartsWith(content, '#!')) {
    const end = StringPrototypeIndexOf(content, '\n');
    return end === -1 ? '' : StringPrototypeSlice(content, end);
  }
  return content;
}

// import() from a module function compiled here: the isolate's callback
// hands it the function's file.
function importFromCommonJS(specifier, filename, importAssertions) {
  const { esmLoader } = require('internal/process/esm_loader');
  const { normalizeReferrerURL } = require('internal/modules/cjs/helpers');
  return esmLoader.import(specifier, normalizeReferrerURL(filename),
                          importAssertions);
}
const functionCall = FunctionPrototype.call;
let contextify;

let sourceMapCache;
function maybeCacheSourceMap(filename, content, cjsModuleInstance) {
  sourceMapCache ??= require('internal/source_map/source_map_cache');
  sourceMapCache.maybeCacheSourceMap(filename, content, cjsModuleInstance);
}

// The wrapper text of a replaced Module.wrap or Module.wrapper, as a script.
function runPatchedWrapper(filename, content) {
  const { Script } = require('vm');
  const script = new Script(wrap(content), {
    filename,
    lineOffset: 0,
    importModuleDynamically: (specifier, _, importAssertions) =>
      importFromCommonJS(specifier, filename, importAssertions),
  });
  return script.runInThisContext({ displayErrors: true });
}

function wrapSafe(filename, content, cjsModuleInstance) {
  content = stripShebang(content);
  contextify ??= internalBinding('contextify');
  if (wrapperPatched) return runPatchedWrapper(filename, content);
  try {
    // import() in the module's code imports relative to its file: the
    // isolate's import() callback is handed the file name as its referrer.
    // With no list of parameters, the binding gives the function the
    // wrapper's own (exports, require, module, __filename, __dirname).
    return contextify.compileFunction(
      content, filename, 0, 0, undefined, false, undefined, undefined,
      undefined, true);
  } catch (err) {
    if (cjsModuleInstance !== undefined &&
        process.mainModule === cjsModuleInstance) {
      enrichCJSError(err, content);
    }
    throw err;
  }
}

Module.prototype._compile = function(content, filename) {
  // Public, and called by loaders of other file types with what they read.
  if (typeof content !== 'string')
    validateString(content, 'content');
  if (typeof filename !== 'string')
    validateString(filename, 'filename');
  let redirects;
  const manifest = getPolicyManifest();
  if (manifest) {
    const moduleURL = pathToFileURLText(filename);
    redirects = manifest.getDependencyMapper(moduleURL);
    if (!evalWrappers.delete(this)) manifest.assertIntegrity(moduleURL, content);
  }

  const compiledByEngine = !wrapperPatched;
  const compiledWrapper = wrapSafe(filename, content, this);
  maybeCacheSourceMap(filename, content, this);
  const pauseOnStart = shouldPauseOnStart(filename);
  const dirname = dirnameOf(filename);
  const require = makeRequireFunction(this, redirects);
  const exports = this.exports;
  const thisValue = exports;
  const module = this;
  if (requireDepth === 0) statCache = new SafeMap();
  const done = () => {
    hasLoadedAnyUserCJSModule = true;
    if (requireDepth === 0) {
      statCache = null;
      lastStatCache = null;
    }
  };
  // Not a `finally`, for the place of a thrown non-error (see _load).
  const result = callCleaningUpOnThrow(() => {
    // The engine's fresh function has no own "call": while the inherited
    // one is the original, a method call is the same call and cheaper than
    // the uncurried one with this many arguments.
    if (pauseOnStart) {
      const { callAndPauseOnStart } = internalBinding('inspector');
      return callAndPauseOnStart(compiledWrapper, thisValue, exports,
                                 require, module, filename, dirname);
    }
    if (compiledByEngine && compiledWrapper.call === functionCall) {
      return compiledWrapper.call(thisValue, exports, require, module,
                                  filename, dirname);
    }
    return FunctionPrototypeCall(compiledWrapper, thisValue, exports,
                                 require, module, filename, dirname);
  }, done);
  done();
  return result;
};

// Under --inspect-brk the entry file stops before its first statement, once
// per process, so that a debugger can set breakpoints before anything runs.
let entryFile;
let hasPausedEntry = false;
// Read once the options are this run's for good: while a startup snapshot
// is being built, a later run may still bring its own.
let inspectBrk;
function shouldPauseOnStart(filename) {
  if (hasPausedEntry) return false;
  let pause = inspectBrk;
  if (pause === undefined) {
    pause = getOptionValue('--inspect-brk');
    if (!internalBinding('mksnapshot').isBuildingSnapshot())
      inspectBrk = pause;
  }
  if (!pause || process._eval != null) return false;
  if (entryFile === undefined) {
    if (process.argv[1]) {
      try {
        entryFile = Module._resolveFilename(process.argv[1], null, false);
      } catch (err) {
        // A preloaded module may run before the entry file exists.
        if (!isPreloading) throw err;
        return false;
      }
    } else {
      entryFile = 'repl';
    }
  }
  if (filename !== entryFile) return false;
  hasPausedEntry = true;
  return true;
}

// Where in its parent a refused require happened, for the error's arrow.
function parentArrowFrame(err, parentPath, parentSource) {
  const stack = `${err.stack}`;
  const at = StringPrototypeIndexOf(stack, '\n    at ');
  if (at === -1) return;
  const line = StringPrototypeSplit(StringPrototypeSlice(stack, at + 1),
                                    '\n', 1)[0];
  // Anonymous frames of this engine carry no parentheses.
  const match = RegExpPrototypeExec(/(\d+):(\d+)\)?$/, line);
  if (match === null) return;
  const lineNumber = +match[1];
  const column = +match[2];
  const srcLine = StringPrototypeSplit(parentSource, '\n')[lineNumber - 1];
  if (srcLine === undefined) return;
  return `${parentPath}:${lineNumber}\n${srcLine}\n${
    StringPrototypeRepeat(' ', column - 1)}^\n`;
}

Module._extensions['.js'] = function(module, filename) {
  let content;
  const cached = cjsParseCache.get(module);
  if (cached?.source) {
    content = cached.source;
    cached.source = undefined;
  } else {
    content = readFileText(filename);
  }
  if (endsWith(filename, '.js')) {
    const pkg = packageScopeOf(filename);
    if (pkg && pkg.data.type === 'module') {
      const parent = parentOf(module);
      const parentPath = parent?.filename;
      const packageJsonPath = path.resolve(pkg.path, 'package.json');
      const usesEsm = hasEsmSyntax(content);
      const err = new ERR_REQUIRE_ESM(filename, usesEsm, parentPath,
                                      packageJsonPath);
      if (parentPath && Module._cache[parentPath]) {
        let parentSource;
        try {
          parentSource = readFileText(parentPath);
        } catch {
          // No arrow without the parent's text.
        }
        if (parentSource !== undefined) {
          const frame = parentArrowFrame(err, parentPath, parentSource);
          if (frame !== undefined) setArrowMessage(err, frame);
        }
      }
      throw err;
    }
  }
  module._compile(content, filename);
};

Module._extensions['.json'] = function(module, filename) {
  const content = readFileText(filename);
  const manifest = getPolicyManifest();
  if (manifest)
    manifest.assertIntegrity(pathToFileURLText(filename), content);
  try {
    module.exports = JSONParse(stripBOM(content));
  } catch (err) {
    err.message = filename + ': ' + err.message;
    throw err;
  }
};

Module._extensions['.vorn'] = function(module, filename) {
  const manifest = getPolicyManifest();
  if (manifest) {
    const content = lazyFs().readFileSync(filename);
    manifest.assertIntegrity(pathToFileURLText(filename), content);
  }
  return process.dlopen(module, path.toNamespacedPath(filename));
};

// ---- Public helpers --------------------------------------------------------

function createRequireFromPath(filename) {
  // A trailing slash names a directory: requests resolve from inside it.
  const trailingSlash = StringPrototypeEndsWith(filename, '/');
  const proxyPath = trailingSlash ? path.join(filename, 'noop.js') : filename;
  const m = new Module(proxyPath);
  m.filename = proxyPath;
  m.paths = Module._vornModulePaths(m.path);
  return makeRequireFunction(m, null);
}

Module.createRequire = function createRequire(filename) {
  return createRequireFromPath(filenameForCreateRequire(filename));
};

Module._initPaths = function() {
  const { safeGetenv } = internalBinding('credentials');
  const homeDir = safeGetenv('HOME');
  const vornPath = safeGetenv('VORN_PATH');
  const prefixDir = path.resolve(process.execPath, '..', '..');

  let paths = [path.resolve(prefixDir, 'lib', 'vorn')];
  if (homeDir) {
    ArrayPrototypeUnshift(paths, path.resolve(homeDir, '.vorn_libraries'));
    ArrayPrototypeUnshift(paths, path.resolve(homeDir, '.vorn_modules'));
  }
  if (vornPath) {
    const extra = [];
    const parts = StringPrototypeSplit(vornPath, path.delimiter);
    for (let i = 0; i < parts.length; i++) {
      if (parts[i]) ArrayPrototypePush(extra, parts[i]);
    }
    paths = ArrayPrototypeConcat(extra, paths);
  }
  modulePaths = paths;
  Module.globalPaths = ArrayPrototypeSlice(modulePaths);
};

Module._preloadModules = function(requests) {
  if (!ArrayIsArray(requests)) return;
  isPreloading = true;
  const parent = new Module('internal/preload', null);
  try {
    parent.paths = Module._vornModulePaths(process.cwd());
  } catch (e) {
    if (e.code !== 'ENOENT') {
      isPreloading = false;
      throw e;
    }
  }
  try {
    for (let n = 0; n < requests.length; n++) parent.require(requests[n]);
  } finally {
    isPreloading = false;
  }
};

Module.syncBuiltinESMExports = function syncBuiltinESMExports() {
  for (let i = 0; i < Module.builtinModules.length; i++) {
    const mod = BuiltinModule.map.get(Module.builtinModules[i]);
    if (mod?.loaded && mod.exportKeys !== undefined) mod.syncExports();
  }
};

// Set again by pre-execution; a preloaded module may replace it.
Module.runMain = function(main = process.argv[1]) {
  return require('internal/modules/run_main').executeUserEntryPoint(main);
};

Module.Module = Module;
