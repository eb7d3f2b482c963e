'use strict';

// Helpers shared by the CommonJS loader, the entry scripts and the REPL.

const {
  ArrayPrototypeForEach,
  ArrayFrom,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSome,
  ObjectDefineProperty,
  ObjectPrototypeHasOwnProperty,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  TypeError,
  decodeURIComponent,
  encodeURI,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const {
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_ARG_VALUE,
  ERR_MANIFEST_DEPENDENCY_MISSING,
  ERR_UNKNOWN_BUILTIN_MODULE,
} = require('internal/errors').codes;
const { BuiltinModule } = require('internal/bootstrap/loaders');
const { getOptionValue } = require('internal/options');
const { validateString } = require('internal/validators');
const path = require('path');

let debug = require('internal/util/debuglog').debuglog('module', (fn) => {
  debug = fn;
});

// Fixed once: options are parsed before any user module loads.
const cjsConditions = (() => {
  const conditions = ['require', 'vorn'];
  if (getOptionValue('--addons') !== false) ArrayPrototypePush(conditions, 'vorn-addons');
  const userConditions = getOptionValue('--conditions') || [];
  for (let i = 0; i < userConditions.length; i++)
    ArrayPrototypePush(conditions, userConditions[i]);
  return new SafeSet(conditions);
})();

// The builtin record for users, or undefined when users may not load it.
function loadBuiltinModule(id, request) {
  if (!BuiltinModule.canBeRequiredByUsers(id)) return;
  const mod = BuiltinModule.map.get(id);
  debug('load built-in module %s', request);
  mod.compileForPublicLoader();
  return mod;
}

// The policy manifest, or null without --experimental-policy; read on first
// use, after pre-execution has set it up.
let policyManifest;
function getPolicyManifest() {
  if (policyManifest === undefined) {
    policyManifest = getOptionValue('--experimental-policy') ?
      require('internal/process/policy').manifest : null;
  }
  return policyManifest;
}

// File URL text → path, without the URL parser: only "file://" with an
// empty or "localhost" host, no encoded separators.
function fileURLTextToPath(text) {
  if (!StringPrototypeStartsWith(text, 'file://')) return undefined;
  let rest = StringPrototypeSlice(text, 7);
  if (StringPrototypeStartsWith(rest, 'localhost/'))
    rest = StringPrototypeSlice(rest, 9);
  if (!StringPrototypeStartsWith(rest, '/')) return undefined;
  let end = rest.length;
  for (let i = 0; i < rest.length; i++) {
    const code = StringPrototypeCharCodeAt(rest, i);
    if (code === 63 /* ? */ || code === 35 /* # */) {
      end = i;
      break;
    }
  }
  rest = StringPrototypeSlice(rest, 0, end);
  if (RegExpPrototypeExec(/%2f/i, rest) !== null) return undefined;
  try {
    return decodeURIComponent(rest);
  } catch {
    return undefined;
  }
}

const urlToFileCache = new SafeMap();

function makeRequireFunction(mod, redirects) {
  const Module = mod.constructor;

  let require;
  if (redirects) {
    const id = mod.filename || mod.id;
    const conditions = cjsConditions;
    const { reaction } = redirects;
    require = function require(specifier) {
      let missing = true;
      const destination = redirects.resolve(specifier, conditions);
      if (destination === true) {
        missing = false;
      } else if (destination) {
        const href = `${destination.href ?? destination}`;
        if (StringPrototypeStartsWith(href, 'vorn:')) {
          const name = StringPrototypeSlice(href, 5);
          const builtin = loadBuiltinModule(name, href);
          if (builtin) return builtin.exports;
          throw new ERR_UNKNOWN_BUILTIN_MODULE(name);
        }
        if (StringPrototypeStartsWith(href, 'file:')) {
          let filepath = urlToFileCache.get(href);
          if (filepath === undefined) {
            filepath = fileURLTextToPath(href);
            urlToFileCache.set(href, filepath);
          }
          return mod.require(filepath);
        }
      }
      if (missing) {
        reaction(new ERR_MANIFEST_DEPENDENCY_MISSING(
          id, specifier, ArrayPrototypeJoin(ArrayFrom(conditions), ', ')));
      }
      return mod.require(specifier);
    };
  } else {
    require = function require(path) {
      return mod.require(path);
    };
  }

  function resolve(request, options) {
    validateString(request, 'request');
    return Module._resolveFilename(request, mod, false, options);
  }
  require.resolve = resolve;

  function paths(request) {
    validateString(request, 'request');
    return Module._resolveLookupPaths(request, mod);
  }
  resolve.paths = paths;

  // Nothing inherited named "main": assignment makes the same data
  // property as the definition, for less.
  if (!('main' in require)) {
    require.main = process.mainModule;
  } else {
    ObjectDefineProperty(require, 'main', {
      __proto__: null,
      value: process.mainModule,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
  require.extensions = Module._extensions;
  require.cache = Module._cache;
  return require;
}

// A leading byte-order mark does not belong to the module text.
function stripBOM(content) {
  if (StringPrototypeCharCodeAt(content) === 0xFEFF)
    return StringPrototypeSlice(content, 1);
  return content;
}

// Lazy globals for the builtin modules, as `-e` code and the REPL expect:
// reading one loads it, assigning replaces it with a plain value.
function addBuiltinLibsToObject(object, dummyModuleName) {
  const { Module } = require('internal/modules/cjs/loader');
  const dummyModule = new Module(dummyModuleName);

  ArrayPrototypeForEach(Module.builtinModules, (name) => {
    if (StringPrototypeStartsWith(name, '_') ||
        StringPrototypeIncludes(name, '/') ||
        ObjectPrototypeHasOwnProperty(object, name)) {
      return;
    }

    const setReal = (val) => {
      // Deleting first makes the property an ordinary one again.
      delete object[name];
      object[name] = val;
    };

    ObjectDefineProperty(object, name, {
      __proto__: null,
      get: () => {
        const lib = dummyModule.require(name);
        try {
          ObjectDefineProperty(object, name, {
            __proto__: null,
            get: () => lib,
            set: setReal,
            configurable: true,
            enumerable: false,
          });
        } catch {
          // A frozen or otherwise locked object keeps the lazy getter.
        }
        return lib;
      },
      set: setReal,
      configurable: true,
      enumerable: false,
    });
  });
}

// File URL text of an absolute path, percent-encoding what a URL path
// cannot hold as is.
function pathToFileURLText(filepath) {
  let resolved = path.resolve(filepath);
  if (StringPrototypeCharCodeAt(filepath, filepath.length - 1) === 47 &&
      resolved[resolved.length - 1] !== '/') {
    resolved += '/';
  }
  return 'file://' + StringPrototypeReplace(
    StringPrototypeReplace(encodeURI(resolved), /\?/g, '%3F'), /#/g, '%23');
}

function normalizeReferrerURL(referrer) {
  if (typeof referrer === 'string' && path.isAbsolute(referrer)) {
    return pathToFileURLText(referrer);
  }
  if (BuiltinModule.exists('internal/url')) {
    const { URL } = require('internal/url');
    return new URL(referrer).href;
  }
  const text = `${referrer}`;
  if (RegExpPrototypeExec(/^[a-z][a-z0-9+.-]*:/i, text) === null) {
    // eslint-disable-next-line no-restricted-syntax
    throw new TypeError(`Invalid URL: ${text}`);
  }
  return text;
}

// Feeds error messages only: whether the text parses as a module with
// import or export statements at its top level.
function hasEsmSyntax(code) {
  debug('Checking for ESM syntax');
  const { Parser } = require('internal/deps/acorn/acorn/dist/acorn');
  let root;
  try {
    root = Parser.parse(code, { sourceType: 'module', ecmaVersion: 'latest' });
  } catch {
    return false;
  }
  return ArrayPrototypeSome(root.body, (stmt) =>
    stmt.type === 'ExportDefaultDeclaration' ||
    stmt.type === 'ExportNamedDeclaration' ||
    stmt.type === 'ImportDeclaration' ||
    stmt.type === 'ExportAllDeclaration');
}

// createRequire's argument as a path: absolute paths as given, file URLs
// (objects or text) converted.
function filenameForCreateRequire(filename) {
  if (typeof filename === 'string' && path.isAbsolute(filename)) {
    return filename;
  }
  let filepath;
  if (typeof filename === 'string') {
    filepath = fileURLTextToPath(filename);
  } else if (filename !== null && typeof filename === 'object' &&
             typeof filename.href === 'string' &&
             filename.protocol === 'file:') {
    filepath = fileURLTextToPath(filename.href);
  }
  if (filepath === undefined) {
    throw new ERR_INVALID_ARG_VALUE('filename', filename,
                                    'must be a file URL object, file URL ' +
                                    'string, or absolute path string');
  }
  return filepath;
}

function validateRequireId(id) {
  if (typeof id !== 'string') throw new ERR_INVALID_ARG_TYPE('id', 'string', id);
  if (id === '')
    throw new ERR_INVALID_ARG_VALUE('id', id, 'must be a non-empty string');
}

module.exports = {
  addBuiltinLibsToObject,
  cjsConditions,
  fileURLTextToPath,
  filenameForCreateRequire,
  getPolicyManifest,
  hasEsmSyntax,
  loadBuiltinModule,
  makeRequireFunction,
  normalizeReferrerURL,
  pathToFileURLText,
  stripBOM,
  validateRequireId,
};
