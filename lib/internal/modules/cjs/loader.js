'use strict';

// Minimal loader until the full CommonJS loader lands: builtins (also with
// the "vorn:" prefix), files given by relative or absolute path and
// vorn_modules lookups, with .js and .json files and directory index.js or
// package "main" entries.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeUnshift,
  ArrayPrototypeConcat,
  Error,
  JSONParse,
  ObjectCreate,
  ObjectFreeze,
  ReflectApply,
  StringPrototypeCharCodeAt,
  StringPrototypeEndsWith,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/loaders');
const fsBinding = internalBinding('fs');

const kSlash = 47;  // '/'

// POSIX path helpers, used until the path module lands.
const posixPath = {
  isAbsolute(p) {
    return p.length > 0 && StringPrototypeCharCodeAt(p, 0) === kSlash;
  },
  normalize(p) {
    const absolute = posixPath.isAbsolute(p);
    const out = [];
    const parts = StringPrototypeSplit(p, '/');
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      if (part === '' || part === '.') continue;
      if (part === '..') {
        if (out.length > 0 && out[out.length - 1] !== '..') {
          ArrayPrototypePop(out);
        } else if (!absolute) {
          ArrayPrototypePush(out, '..');
        }
        continue;
      }
      ArrayPrototypePush(out, part);
    }
    const joined = ArrayPrototypeJoin(out, '/');
    if (absolute) return `/${joined}`;
    return joined || '.';
  },
  join(...parts) {
    let joined = '';
    for (let i = 0; i < parts.length; i++) {
      if (parts[i] === '') continue;
      joined = joined === '' ? parts[i] : `${joined}/${parts[i]}`;
    }
    return posixPath.normalize(joined || '.');
  },
  resolve(...parts) {
    let resolved = '';
    for (let i = parts.length - 1; i >= 0 && !posixPath.isAbsolute(resolved);
      i--) {
      if (parts[i] === '') continue;
      resolved = resolved === '' ? parts[i] : `${parts[i]}/${resolved}`;
    }
    if (!posixPath.isAbsolute(resolved))
      resolved = `${process.cwd()}/${resolved}`;
    return posixPath.normalize(resolved);
  },
  dirname(p) {
    const slash = StringPrototypeLastIndexOf(p, '/');
    if (slash === -1) return '.';
    if (slash === 0) return '/';
    return StringPrototypeSlice(p, 0, slash);
  },
  basename(p) {
    const slash = StringPrototypeLastIndexOf(p, '/');
    return slash === -1 ? p : StringPrototypeSlice(p, slash + 1);
  },
  extname(p) {
    const base = posixPath.basename(p);
    const dot = StringPrototypeLastIndexOf(base, '.');
    return dot <= 0 ? '' : StringPrototypeSlice(base, dot);
  },
};

// 0 a file, 1 a directory, negative: missing.
function stat(filename) {
  return fsBinding.internalModuleStat(filename);
}

function readFileText(filename) {
  const result = fsBinding.internalModuleReadJSON(filename);
  if (result.length === 0) {
    // eslint-disable-next-line no-restricted-syntax
    const err = new Error(`Cannot read file '${filename}'`);
    err.code = 'ENOENT';
    err.path = filename;
    throw err;
  }
  return result[0];
}

function Module(id = '', parent) {
  this.id = id;
  this.path = posixPath.dirname(id);
  this.exports = {};
  this.filename = null;
  this.loaded = false;
  this.children = [];
  this.paths = [];
  this.parent = parent;
  if (parent && parent.children) ArrayPrototypePush(parent.children, this);
}

Module._cache = ObjectCreate(null);
Module._pathCache = ObjectCreate(null);
Module._extensions = ObjectCreate(null);
Module.globalPaths = [];

Module.wrapper = [
  '(function (exports, require, module, __filename, __dirname) { ',
  '\n});',
];
Module.wrap = (script) => Module.wrapper[0] + script + Module.wrapper[1];

// The ids users may require without the "vorn:" prefix.
function publicBuiltinIds() {
  const ids = [];
  for (const id of BuiltinModule.map.keys()) {
    if (BuiltinModule.canBeRequiredByUsers(id) &&
        BuiltinModule.canBeRequiredWithoutScheme(id)) {
      ArrayPrototypePush(ids, id);
    }
  }
  return ids;
}
Module.builtinModules = ObjectFreeze(publicBuiltinIds());

// Every ancestor's vorn_modules folder, nearest first; a folder that is
// itself vorn_modules gets no nested one.
Module._vornModulePaths = function(from) {
  from = posixPath.resolve(from);
  if (from === '/') return ['/vorn_modules'];
  const paths = [];
  let dir = from;
  while (dir !== '/') {
    if (posixPath.basename(dir) !== 'vorn_modules')
      ArrayPrototypePush(paths, `${dir}/vorn_modules`);
    dir = posixPath.dirname(dir);
  }
  ArrayPrototypePush(paths, '/vorn_modules');
  return paths;
};

Module._initPaths = function() {
  const { safeGetenv } = internalBinding('credentials');
  const home = safeGetenv('HOME');
  const vornPath = safeGetenv('VORN_PATH');
  const prefixDir = posixPath.resolve(process.execPath, '..', '..');
  const paths = [posixPath.join(prefixDir, 'lib', 'vorn')];
  if (home) {
    ArrayPrototypeUnshift(paths, posixPath.resolve(home, '.vorn_libraries'));
    ArrayPrototypeUnshift(paths, posixPath.resolve(home, '.vorn_modules'));
  }
  if (vornPath) {
    const extra = StringPrototypeSplit(vornPath, ':');
    for (let i = extra.length - 1; i >= 0; i--) {
      if (extra[i]) ArrayPrototypeUnshift(paths, extra[i]);
    }
  }
  Module.globalPaths = paths;
};

function builtinIdOf(request) {
  if (StringPrototypeStartsWith(request, 'vorn:')) {
    const id = StringPrototypeSlice(request, 5);
    return BuiltinModule.canBeRequiredByUsers(id) ? id : undefined;
  }
  if (BuiltinModule.canBeRequiredByUsers(request) &&
      (BuiltinModule.canBeRequiredWithoutScheme === undefined ||
       BuiltinModule.canBeRequiredWithoutScheme(request))) {
    return request;
  }
  return undefined;
}

const extensionsTried = ['.js', '.json'];

function tryFile(filename) {
  return stat(filename) === 0 ? filename : undefined;
}

function tryExtensions(base) {
  for (let i = 0; i < extensionsTried.length; i++) {
    const found = tryFile(base + extensionsTried[i]);
    if (found !== undefined) return found;
  }
  return undefined;
}

function tryPackage(dir) {
  const result = fsBinding.internalModuleReadJSON(
    posixPath.join(dir, 'package.json'));
  if (result.length !== 0 && result[1]) {
    let main;
    try {
      main = JSONParse(result[0]).main;
    } catch (e) {
      e.path = posixPath.join(dir, 'package.json');
      e.message = `Error parsing ${e.path}: ${e.message}`;
      throw e;
    }
    if (typeof main === 'string' && main !== '') {
      const target = posixPath.resolve(dir, main);
      const found = tryFile(target) ?? tryExtensions(target) ??
        tryExtensions(posixPath.join(target, 'index'));
      if (found !== undefined) return found;
    }
  }
  return tryExtensions(posixPath.join(dir, 'index'));
}

function tryPath(base) {
  const kind = stat(base);
  if (kind === 0) return base;
  const found = tryExtensions(base);
  if (found !== undefined) return found;
  if (kind === 1 || stat(base) === 1) return tryPackage(base);
  return undefined;
}

function isRelativeOrAbsolute(request) {
  return request === '.' || request === '..' ||
    StringPrototypeStartsWith(request, './') ||
    StringPrototypeStartsWith(request, '../') ||
    posixPath.isAbsolute(request);
}

Module._resolveFilename = function(request, parent, isMain) {
  if (builtinIdOf(request) !== undefined) return request;

  let found;
  if (isRelativeOrAbsolute(request)) {
    const base = parent && parent.filename ?
      posixPath.dirname(parent.filename) : process.cwd();
    found = tryPath(posixPath.resolve(base, request));
  } else {
    const paths = parent && parent.paths ?
      ArrayPrototypeConcat(parent.paths, Module.globalPaths) :
      ArrayPrototypeConcat(Module._vornModulePaths(process.cwd()),
                           Module.globalPaths);
    for (let i = 0; i < paths.length && found === undefined; i++) {
      found = tryPath(posixPath.join(paths[i], request));
    }
  }
  if (found !== undefined) return found;

  const requireStack = [];
  for (let cursor = parent; cursor; cursor = cursor.parent) {
    ArrayPrototypePush(requireStack, cursor.filename || cursor.id);
  }
  let message = `Cannot find module '${request}'`;
  if (requireStack.length > 0) {
    message += '\nRequire stack:\n- ' + ArrayPrototypeJoin(requireStack, '\n- ');
  }
  // eslint-disable-next-line no-restricted-syntax
  const err = new Error(message);
  err.code = 'MODULE_NOT_FOUND';
  err.requireStack = requireStack;
  throw err;
};

Module._load = function(request, parent, isMain) {
  const builtinId = builtinIdOf(request);
  if (builtinId !== undefined) {
    return BuiltinModule.map.get(builtinId).compileForPublicLoader();
  }
  if (StringPrototypeStartsWith(request, 'vorn:')) {
    // eslint-disable-next-line no-restricted-syntax
    const err = new Error(`No such built-in module: ${request}`);
    err.code = 'ERR_UNKNOWN_BUILTIN_MODULE';
    throw err;
  }

  const filename = Module._resolveFilename(request, parent, isMain);
  const cached = Module._cache[filename];
  if (cached !== undefined) return cached.exports;

  const module = new Module(filename, parent);
  if (isMain) {
    process.mainModule = module;
    module.id = '.';
  }
  Module._cache[filename] = module;
  let threw = true;
  try {
    module.load(filename);
    threw = false;
  } finally {
    if (threw) delete Module._cache[filename];
  }
  return module.exports;
};

Module.prototype.load = function(filename) {
  this.filename = filename;
  this.paths = Module._vornModulePaths(posixPath.dirname(filename));
  let extension = posixPath.extname(filename);
  if (Module._extensions[extension] === undefined) extension = '.js';
  Module._extensions[extension](this, filename);
  this.loaded = true;
};

Module.prototype.require = function(id) {
  if (typeof id !== 'string' || id === '') {
    const { codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE } } =
      require('internal/errors');
    if (typeof id !== 'string')
      throw new ERR_INVALID_ARG_TYPE('id', 'string', id);
    throw new ERR_INVALID_ARG_VALUE('id', id, 'must be a non-empty string');
  }
  return Module._load(id, this, false);
};

function makeRequire(module) {
  const require = function require(path) {
    return module.require(path);
  };
  require.resolve = (request) => Module._resolveFilename(request, module);
  require.main = process.mainModule;
  require.extensions = Module._extensions;
  require.cache = Module._cache;
  return require;
}

// Compiles `content` as the body of the module wrapper function.
function wrapSafe(filename, content) {
  const { compileFunction } = internalBinding('contextify');
  const result = compileFunction(content, filename, 0, 0, undefined, false,
                                 undefined, [],
                                 ['exports', 'require', 'module',
                                  '__filename', '__dirname']);
  return result.function;
}

Module.prototype._compile = function(content, filename) {
  const compiledWrapper = wrapSafe(filename, content);
  const dirname = posixPath.dirname(filename);
  const require = makeRequire(this);
  return ReflectApply(compiledWrapper, this.exports,
                      [this.exports, require, this, filename, dirname]);
};

function stripShebang(content) {
  // A "#!" line is kept as an empty line so that line numbers stay right.
  if (StringPrototypeStartsWith(content, '#!')) {
    let end = 0;
    while (end < content.length &&
           StringPrototypeCharCodeAt(content, end) !== 10) end++;
    return StringPrototypeSlice(content, end);
  }
  return content;
}

Module._extensions['.js'] = function(module, filename) {
  if (StringPrototypeEndsWith(filename, '.mjs')) {
    // eslint-disable-next-line no-restricted-syntax
    const err = new Error(`ES modules are not supported yet: ${filename}`);
    err.code = 'ERR_REQUIRE_ESM';
    throw err;
  }
  module._compile(stripShebang(readFileText(filename)), filename);
};

Module._extensions['.json'] = function(module, filename) {
  const content = readFileText(filename);
  try {
    module.exports = JSONParse(content);
  } catch (err) {
    err.message = filename + ': ' + err.message;
    throw err;
  }
};

Module._preloadModules = function(requests) {
  const parent = new Module('internal/preload', null);
  parent.paths = Module._vornModulePaths(process.cwd());
  for (let i = 0; i < requests.length; i++) {
    parent.require(requests[i]);
  }
};

// Set again by pre-execution; a preloaded module may replace it.
Module.runMain = function(main = process.argv[1]) {
  return require('internal/modules/run_main').executeUserEntryPoint(main);
};

Module.Module = Module;

module.exports = {
  Module,
  posixPath,
  readFileText,
  wrapSafe,
};
