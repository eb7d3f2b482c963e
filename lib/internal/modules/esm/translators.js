'use strict';

// Translators: from (URL, source) to a module record, one per format.

const {
  ArrayPrototypeMap,
  JSONParse,
  ObjectGetPrototypeOf,
  ObjectPrototypeHasOwnProperty,
  ObjectKeys,
  SafeArrayIterator,
  SafeMap,
  SafeSet,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  SyntaxErrorPrototype,
} = primordials;

// Taken while bootstrap's globals are still the engine's own.
const { WebAssembly } = globalThis;

const { BuiltinModule } = require('internal/bootstrap/loaders');
const moduleWrapBinding = internalBinding('module_wrap');
const { ModuleWrap } = moduleWrapBinding;
const { extname, isAbsolute } = require('path');
const {
  hasEsmSyntax,
  loadBuiltinModule,
  stripBOM,
} = require('internal/modules/cjs/helpers');
const cjsLoader = require('internal/modules/cjs/loader');
const {
  Module: CJSModule,
  cjsParseCache,
} = cjsLoader;
const { fileURLToPath, URL } = require('internal/url');
let debug = require('internal/util/debuglog').debuglog('esm', (fn) => {
  debug = fn;
});
const { emitExperimentalWarning } = require('internal/util');
const {
  ERR_UNKNOWN_BUILTIN_MODULE,
  ERR_INVALID_RETURN_PROPERTY_VALUE,
} = require('internal/errors').codes;
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');

const translators = new SafeMap();

let cjsParse;
// The compiled lexer when the engine runs WebAssembly, else the script one.
async function initCJSParse() {
  if (typeof WebAssembly === 'undefined') {
    cjsParse = require('internal/deps/tarsel/lexer').parse;
    return;
  }
  const { parse, init } = require('internal/deps/tarsel/dist/lexer');
  try {
    await init();
    cjsParse = parse;
  } catch {
    cjsParse = require('internal/deps/tarsel/lexer').parse;
  }
}

function assertBufferSource(body, allowString, hookName) {
  if (allowString && typeof body === 'string') return;
  if (isArrayBufferView(body) || isAnyArrayBuffer(body)) return;
  throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
    `${allowString ? 'string, ' : ''}array buffer, or typed array`,
    hookName,
    'source',
    body,
  );
}

let textDecoder;
function stringify(body) {
  if (typeof body === 'string') return body;
  assertBufferSource(body, false, 'load');
  if (textDecoder === undefined) {
    const { TextDecoder } = require('internal/encoding');
    textDecoder = new TextDecoder();
  }
  return textDecoder.decode(body);
}

// The source map cache's entry point, looked up once: null without one.
let cacheSourceMap;
function maybeCacheSourceMap(url, source) {
  if (cacheSourceMap === undefined) {
    cacheSourceMap =
      BuiltinModule.exists('internal/source_map/source_map_cache') ?
        require('internal/source_map/source_map_cache').maybeCacheSourceMap :
        null;
  }
  if (cacheSourceMap !== null) cacheSourceMap(url, source);
}

function errPath(url) {
  const parsed = new URL(url);
  if (parsed.protocol === 'file:') return fileURLToPath(parsed);
  return url;
}

// import() from a module imports relative to the module's URL.
function importModuleDynamically(specifier, { url }, assertions) {
  const { esmLoader } = require('internal/process/esm_loader');
  return esmLoader.import(specifier, url, assertions);
}

// The module translator's work, which the loader also does directly when
// it loads a module file with the default hooks.
function translateModule(loader, url, source, isMain) {
  // A module file read by the loader comes as text already.
  if (typeof source !== 'string') {
    assertBufferSource(source, true, 'load');
    source = stringify(source);
  }
  if (cacheSourceMap !== null) maybeCacheSourceMap(url, source);
  debug('Translating StandardModule %s', url);
  const module = new ModuleWrap(url, undefined, source, 0, 0);
  // The map is the one pre-execution put on the binding.
  moduleWrapBinding.callbackMap.set(
    module, loader === callbacksLoader ? loaderCallbacks : callbacksOf(loader));
  return module;
}

// The callbacks of the modules a loader translates, one object for all of
// them: a module's URL is on its wrapper.
let callbacksLoader;
let loaderCallbacks;
function callbacksOf(loader) {
  if (loader !== callbacksLoader) {
    callbacksLoader = loader;
    loaderCallbacks = {
      __proto__: null,
      initializeImportMeta: (meta, wrap) =>
        loader.importMetaInitialize(meta, { url: wrap.url }),
      importModuleDynamically,
    };
  }
  return loaderCallbacks;
}

const moduleStrategy = async function moduleStrategy(url, source, isMain) {
  return translateModule(this, url, source, isMain);
};
translators.set('module', moduleStrategy);

// Warns (once, at once) when a CommonJS file that failed to compile looks
// like an ES module.
function enrichCJSError(err, content, filename) {
  if (err != null && ObjectGetPrototypeOf(err) === SyntaxErrorPrototype) {
    if (content === undefined) {
      try {
        content = require('fs').readFileSync(filename, 'utf8');
      } catch {
        return;
      }
    }
    if (hasEsmSyntax(content)) {
      require('internal/process/warning').emitWarningSync(
        'To load an ES module, set "type": "module" in the package.json or ' +
        'use the .mjs extension.');
    }
  }
}

translators.set('commonjs', async function commonjsStrategy(url, source,
                                                            isMain) {
  debug(`Translating CJSModule ${url}`);

  if (!cjsParse) await initCJSParse();
  const filename = fileURLToPath(new URL(url));
  const { module, exportNames } = cjsPreparseModuleExports(filename);
  const namesWithDefault = exportNames.has('default') ?
    [...exportNames] : ['default', ...exportNames];
  const loader = this;

  return new ModuleWrap(url, undefined, namesWithDefault, function() {
    debug(`Loading CJSModule ${url}`);

    let exports = cjsLoader.takeExportsAtLoad(loader, module);
    if (exports === cjsLoader.noExportsAtLoad) {
      try {
        exports = CJSModule._load(filename, undefined, isMain);
      } catch (err) {
        enrichCJSError(err, undefined, filename);
        throw err;
      }
    }

    for (const exportName of exportNames) {
      if (exportName === 'default' ||
          exports == null ||
          !ObjectPrototypeHasOwnProperty(exports, exportName)) {
        continue;
      }
      // A throwing getter gives undefined rather than failing the import.
      let value;
      try {
        value = exports[exportName];
      } catch {
        // Left undefined.
      }
      this.setExport(exportName, value);
    }
    this.setExport('default', exports);
  });
});

function cjsPreparseModuleExports(filename) {
  let module = CJSModule._cache[filename];
  if (module) {
    const cached = cjsParseCache.get(module);
    if (cached) return { module, exportNames: cached.exportNames };
  }
  const loaded = Boolean(module);
  if (!loaded) {
    module = new CJSModule(filename);
    module.filename = filename;
    module.paths = CJSModule._vornModulePaths(module.path);
    CJSModule._cache[filename] = module;
  }

  let source;
  try {
    source = require('fs').readFileSync(filename, 'utf8');
  } catch {
    // The load error, if any, surfaces at evaluation.
  }

  let exports, reexports;
  try {
    ({ exports, reexports } = cjsParse(source || ''));
  } catch {
    exports = [];
    reexports = [];
  }

  const exportNames = new SafeSet(new SafeArrayIterator(['default', ...exports]));
  // Entered before the re-exports are followed, so that cycles end.
  cjsParseCache.set(module, { source, exportNames, loaded });

  if (reexports.length) {
    module.filename = filename;
    module.paths = CJSModule._vornModulePaths(module.path);
  }
  for (let i = 0; i < reexports.length; i++) {
    const reexport = reexports[i];
    let resolved;
    try {
      resolved = CJSModule._resolveFilename(reexport, module);
    } catch {
      continue;
    }
    const ext = extname(resolved);
    if ((ext === '.js' || ext === '.cjs' || !CJSModule._extensions[ext]) &&
        isAbsolute(resolved)) {
      const { exportNames: reexportNames } =
        cjsPreparseModuleExports(resolved);
      for (const name of reexportNames) exportNames.add(name);
    }
  }

  return { module, exportNames };
}

translators.set('builtin', async function builtinStrategy(url) {
  debug(`Translating BuiltinModule ${url}`);
  const id = StringPrototypeSlice(url, 5);
  const module = StringPrototypeStartsWith(url, 'vorn:') ?
    loadBuiltinModule(id, url) : undefined;
  if (!module) throw new ERR_UNKNOWN_BUILTIN_MODULE(url);
  debug(`Loading BuiltinModule ${url}`);
  return module.getESMFacade();
});

translators.set('json', async function jsonStrategy(url, source) {
  emitExperimentalWarning('Importing JSON modules');
  assertBufferSource(source, true, 'load');
  debug(`Loading JSONModule ${url}`);
  const pathname = StringPrototypeStartsWith(url, 'file:') ?
    fileURLToPath(url) : null;
  let modulePath;
  let module;
  if (pathname) {
    modulePath = pathname;
    module = CJSModule._cache[modulePath];
    if (module && module.loaded) {
      const exports = module.exports;
      return new ModuleWrap(url, undefined, ['default'], function() {
        this.setExport('default', exports);
      });
    }
  }
  source = stringify(source);
  if (pathname) {
    // A require of the same file may have run in the meantime.
    module = CJSModule._cache[modulePath];
    if (module && module.loaded) {
      const exports = module.exports;
      return new ModuleWrap(url, undefined, ['default'], function() {
        this.setExport('default', exports);
      });
    }
  }
  try {
    const exports = JSONParse(stripBOM(source));
    module = {
      exports,
      loaded: true,
    };
  } catch (err) {
    err.message = errPath(url) + ': ' + err.message;
    throw err;
  }
  if (pathname) CJSModule._cache[modulePath] = module;
  return new ModuleWrap(url, undefined, ['default'], function() {
    debug(`Parsing JSONModule ${url}`);
    this.setExport('default', module.exports);
  });
});

translators.set('wasm', async function(url, source) {
  emitExperimentalWarning('Importing WebAssembly modules');

  assertBufferSource(source, false, 'load');

  debug(`Translating WASMModule ${url}`);
  let compiled;
  try {
    compiled = await WebAssembly.compile(source);
  } catch (err) {
    err.message = errPath(url) + ': ' + err.message;
    throw err;
  }

  const imports =
      ArrayPrototypeMap(WebAssembly.Module.imports(compiled),
                        ({ module }) => module);
  const exports =
    ArrayPrototypeMap(WebAssembly.Module.exports(compiled),
                      ({ name }) => name);

  const createDynamicModule =
    require('internal/modules/esm/create_dynamic_module');
  return createDynamicModule(imports, exports, url, (reflect) => {
    const { exports } = new WebAssembly.Instance(compiled, reflect.imports);
    for (const expt of ObjectKeys(exports))
      reflect.exports[expt].set(exports[expt]);
  }).module;
});

module.exports = {
  enrichCJSError,
  moduleStrategy,
  translateModule,
  translators,
};
