'use strict';

// The ES module loader: resolve and load hook chains in front of the
// defaults, module jobs by URL and asserted type, and the translators.

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  FunctionPrototypeCall,
  ObjectAssign,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  Promise,
  PromisePrototypeThen,
  PromiseReject,
  RegExpPrototypeExec,
  SafePromiseAll,
  SafeWeakMap,
  StringPrototypeSlice,
  StringPrototypeToUpperCase,
  globalThis,
} = primordials;

const {
  ERR_INTERNAL_ASSERTION,
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_ARG_VALUE,
  ERR_INVALID_RETURN_PROPERTY_VALUE,
  ERR_INVALID_RETURN_VALUE,
  ERR_LOADER_CHAIN_INCOMPLETE,
  ERR_UNKNOWN_MODULE_FORMAT,
} = require('internal/errors').codes;
const { pathToFileURL, isURLInstance, URL } = require('internal/url');
const { emitExperimentalWarning } = require('internal/util');
const {
  isAnyArrayBuffer,
  isArrayBufferView,
} = require('internal/util/types');
const {
  validateObject,
  validateString,
} = require('internal/validators');
const ModuleMap = require('internal/modules/esm/module_map');
const { ModuleJob } = require('internal/modules/esm/module_job');

const {
  defaultResolve,
  DEFAULT_CONDITIONS,
  parseResolvedURL,
  resolvedFilePath,
} = require('internal/modules/esm/resolve');
const {
  initializeImportMeta,
} = require('internal/modules/esm/initialize_import_meta');
const { defaultLoad } = require('internal/modules/esm/load');
const { validateAssertions } = require('internal/modules/esm/assert');
const {
  checkFileSource,
  readModuleFile,
  readOpenedModuleFile,
} = require('internal/modules/esm/get_source');
const {
  moduleStrategy,
  translateModule,
  translators,
} = require('internal/modules/esm/translators');
const { getOptionValue } = require('internal/options');

// A data: URL's type/subtype, for the unknown-format message.
const dataURLMimeRegEx = /^data:([^/]+\/[^;,]+)(?:[^,]*?)(;base64)?,/;

let emittedSpecifierResolutionWarning = false;

// Watch mode asks for the files a run loads.
const shouldReportDependencies =
  process.env.WATCH_REPORT_DEPENDENCIES !== undefined;

// A chain's next-function: calls hook `current.fn` with the next one below
// it, through `validateArgs` and with the shared context merged in.
function nextHookFactory(chain, meta, hookIndex,
                         { validateArgs, validateOutput }) {
  const { hookName } = meta;
  const current = chain[hookIndex];
  const { fn: hook, url: hookFilePath } = current;
  const nextHookName = `next${
    StringPrototypeToUpperCase(hookName[0])
  }${StringPrototypeSlice(hookName, 1)}`;

  let nextNextHook;
  if (hookIndex > 0) {
    nextNextHook = nextHookFactory(chain, meta, hookIndex - 1,
                                   { validateArgs, validateOutput });
  } else {
    // The default hook has no next one.
    nextNextHook = function chainAdvancedTooFar() {
      throw new ERR_INTERNAL_ASSERTION(
        `ESM custom loader '${hookName}' advanced beyond the end of the chain.`,
      );
    };
  }

  const nextHook = async (arg0 = undefined, context) => {
    meta.hookErrIdentifier = `${hookFilePath} '${hookName}'`;
    const label = `${meta.hookErrIdentifier} hook's ${nextHookName}()`;
    validateArgs(label, arg0, context);

    if (hookIndex === 0) meta.chainFinished = true;
    if (context) {
      // The hooks all see and extend one object.
      ObjectAssign(meta.context, context);
    }

    const output = await FunctionPrototypeCall(
      hook, undefined, arg0, meta.context, nextNextHook);

    validateOutput(label, output);

    if (output?.shortCircuit === true) meta.shortCircuited = true;
    return output;
  };
  ObjectDefineProperty(nextHook, 'name', {
    __proto__: null,
    value: nextHookName,
  });
  return nextHook;
}

function validateOutputObject(label, output) {
  if (typeof output !== 'object' || output === null) {
    throw new ERR_INVALID_RETURN_VALUE('an object', label, output);
  }
}

// Runs a phase from the top of its chain: the result must be an object, and
// the chain must have reached the default hook or been cut short on purpose.
async function runHookChain(chain, hookName, firstArg, context,
                            validateArgs) {
  const meta = {
    chainFinished: null,
    context,
    hookErrIdentifier: '',
    hookName,
    shortCircuited: false,
  };
  const next = nextHookFactory(chain, meta, chain.length - 1, {
    validateArgs,
    validateOutput: validateOutputObject,
  });
  const result = await next(firstArg, context);
  const { hookErrIdentifier } = meta;
  validateOutputObject(hookErrIdentifier, result);
  if (!meta.chainFinished && !meta.shortCircuited) {
    throw new ERR_LOADER_CHAIN_INCOMPLETE(hookErrIdentifier);
  }
  return { result, hookErrIdentifier };
}

class ESMLoader {
  #hooks = {
    globalPreload: [],
    // Element 0 is the default; custom hooks are pushed on top.
    resolve: [
      {
        fn: defaultResolve,
        url: 'vorn:internal/modules/esm/resolve',
      },
    ],
    load: [
      {
        fn: defaultLoad,
        url: 'vorn:internal/modules/esm/load',
      },
    ],
  };

  #importMetaInitializer = initializeImportMeta;

  // CommonJS exports as the CommonJS loader finished them, for the
  // commonjs translator.
  cjsCache = new SafeWeakMap();

  evalIndex = 0;

  moduleMap = new ModuleMap();

  translators = translators;

  constructor() {
    if (getOptionValue('--experimental-loader').length > 0) {
      emitExperimentalWarning('Custom ESM Loaders');
    }
    if (getOptionValue('--experimental-network-imports')) {
      emitExperimentalWarning('Network Imports');
    }
    if (!emittedSpecifierResolutionWarning &&
        getOptionValue('--experimental-specifier-resolution') === 'vorn') {
      process.emitWarning(
        'The Vorn.js specifier resolution flag is experimental. It could ' +
          'change or be removed at any time.',
        'ExperimentalWarning',
      );
      emittedSpecifierResolutionWarning = true;
    }
  }

  static pluckHooks({
    globalPreload,
    resolve,
    load,
    // Obsolete hooks, recognised only to say so.
    dynamicInstantiate,
    getFormat,
    getGlobalPreloadCode,
    getSource,
    transformSource,
  }) {
    const obsoleteHooks = [];
    const acceptedHooks = ObjectCreate(null);

    if (getGlobalPreloadCode) {
      globalPreload ??= getGlobalPreloadCode;
      process.emitWarning(
        'Loader hook "getGlobalPreloadCode" has been renamed to "globalPreload"',
      );
    }
    if (dynamicInstantiate) ArrayPrototypePush(obsoleteHooks,
                                               'dynamicInstantiate');
    if (getFormat) ArrayPrototypePush(obsoleteHooks, 'getFormat');
    if (getSource) ArrayPrototypePush(obsoleteHooks, 'getSource');
    if (transformSource) ArrayPrototypePush(obsoleteHooks, 'transformSource');

    if (obsoleteHooks.length) {
      process.emitWarning(
        `Obsolete loader hook(s) supplied and will be ignored: ${
          ArrayPrototypeJoin(obsoleteHooks, ', ')
        }`,
        'DeprecationWarning',
      );
    }

    if (globalPreload) acceptedHooks.globalPreload = globalPreload;
    if (resolve) acceptedHooks.resolve = resolve;
    if (load) acceptedHooks.load = load;

    return acceptedHooks;
  }

  // `customLoaders` holds { exports, url } per loader module, in
  // command-line order: the last one runs first.
  addCustomLoaders(customLoaders = []) {
    for (let i = 0; i < customLoaders.length; i++) {
      const { exports, url } = customLoaders[i];
      const { globalPreload, resolve, load } = ESMLoader.pluckHooks(exports);
      if (globalPreload) {
        ArrayPrototypePush(this.#hooks.globalPreload,
                           { fn: globalPreload, url });
      }
      if (resolve) {
        ArrayPrototypePush(this.#hooks.resolve, { fn: resolve, url });
      }
      if (load) {
        ArrayPrototypePush(this.#hooks.load, { fn: load, url });
      }
    }
    this.preload();
  }

  async eval(source, url = pathToFileURL(`${process.cwd()}/[eval${
    ++this.evalIndex}]`).href) {
    const { ModuleWrap, callbackMap } = internalBinding('module_wrap');
    const evalInstance = (url) => {
      const module = new ModuleWrap(url, undefined, source, 0, 0);
      // Only import(): import.meta stays empty for evaluated text.
      callbackMap.set(module, {
        importModuleDynamically: (specifier, { url }, importAssertions) => {
          return this.import(specifier, url, importAssertions);
        },
      });
      return module;
    };
    const job = new ModuleJob(
      this, url, undefined, evalInstance, false, false);
    this.moduleMap.set(url, undefined, job);
    const { module } = await job.run();

    return {
      __proto__: null,
      namespace: module.getNamespace(),
    };
  }

  // The job, or a promise of it while custom resolve hooks run.
  getModuleJob(specifier, parentURL, importAssertions = ObjectCreate(null)) {
    // The resolve chain sees the assertions only when a custom load hook
    // may care.
    const result = this.resolve(specifier, parentURL,
                                this.#hooks.load.length > 1 ?
                                  { __proto__: null, ...importAssertions } :
                                  undefined);
    // A promise of this realm's own while custom resolve hooks run.
    if (result instanceof Promise) {
      return PromisePrototypeThen(result, ({ format, url }) =>
        this.#jobFor(url, format, parentURL, importAssertions));
    }
    const { format, url } = result;
    return this.#jobFor(url, format, parentURL, importAssertions);
  }

  #jobFor(url, format, parentURL, importAssertions) {
    let job = this.moduleMap.get(url, importAssertions.type);
    // A lazy job stored by the CommonJS side.
    if (typeof job === 'function') {
      this.moduleMap.set(url, undefined, job = job());
    }
    if (job === undefined) {
      job = this.#createModuleJob(url, importAssertions, parentURL, format);
    }
    return job;
  }

  #createModuleJob(url, importAssertions, parentURL, format) {
    // A module file that the default hooks resolved: read and translated
    // in one step.
    let moduleProvider;
    if (format === 'module' && this.#hooks.load.length === 1 &&
        translators.get('module') === moduleStrategy) {
      const filepath = resolvedFilePath(url);
      if (filepath !== undefined) {
        moduleProvider = (url, isMain, job) =>
          this.#loadModuleFile(url, filepath, importAssertions, isMain, job);
      }
    }
    moduleProvider ??= async (url, isMain) => {
      const context = { format, importAssertions };
      const chain = this.#hooks.load;
      let loaded;
      if (chain.length === 1) {
        // load() without the reaction it adds to check the format.
        loaded = await defaultLoad(url, context);
        if (loaded.format == null) this.#unknownFormat(url, loaded.format);
      } else {
        loaded = await this.#loadThroughChain(chain, url, context);
      }
      const { format: finalFormat, responseURL, source } = loaded;

      const translator = translators.get(finalFormat);
      if (!translator) {
        throw new ERR_UNKNOWN_MODULE_FORMAT(finalFormat, responseURL);
      }
      return FunctionPrototypeCall(translator, this, responseURL, source,
                                   isMain);
    };

    const inspectBrk = (
      parentURL === undefined &&
      getOptionValue('--inspect-brk')
    );

    if (shouldReportDependencies && process.send) {
      process.send({ 'watch:import': [url] });
    }

    const job = new ModuleJob(
      this,
      url,
      importAssertions,
      moduleProvider,
      parentURL === undefined,
      inspectBrk,
    );

    this.moduleMap.set(url, importAssertions.type, job);
    return job;
  }

  // What the default load hook and the module translator make of a module
  // file whose resolution found its path, without an async function around
  // each: a promise of the record, rejected with what they would throw.
  // The job's link step runs in the same reaction.
  #loadModuleFile(url, filepath, importAssertions, isMain, job) {
    let reading;
    try {
      validateAssertions(url, 'module', importAssertions);
      reading = readModuleFile(filepath);
    } catch (err) {
      return PromiseReject(err);
    }
    job.linksOnLoad = true;
    const loadFailed = (error) => job.loadFailed(error);
    const translateSource = (source) => {
      let module;
      try {
        // Text comes back only when no policy manifest wants the bytes.
        if (typeof source !== 'string') {
          // A file too large for one read comes back open.
          if (!isArrayBufferView(source)) {
            return PromisePrototypeThen(readOpenedModuleFile(source),
                                        translateSource, loadFailed);
          }
          checkFileSource(url, source, parseResolvedURL);
        }
        module = translateModule(this, url, source, isMain);
      } catch (error) {
        return loadFailed(error);
      }
      return job.linkLoaded(module, url);
    };
    return PromisePrototypeThen(reading, translateSource, loadFailed);
  }

  // One specifier gives its namespace; a list gives { url, exports } per
  // element, in order.
  // Not async itself: #importOne's promise is the one handed out.
  import(specifiers, parentURL, importAssertions) {
    if (!ArrayIsArray(specifiers)) {
      return this.#importOne(specifiers, parentURL, importAssertions);
    }
    return this.#importMany(specifiers, parentURL, importAssertions);
  }

  async #importMany(specifiers, parentURL, importAssertions) {
    const count = specifiers.length;
    const jobs = [];

    for (let i = 0; i < count; i++) {
      jobs[i] = this.#importOne(specifiers[i], parentURL, importAssertions);
    }

    const namespaces = await SafePromiseAll(jobs);

    const namespaceWrapped = [];
    for (let i = 0; i < count; i++) {
      namespaceWrapped[i] = {
        __proto__: null,
        url: specifiers[i],
        exports: namespaces[i],
      };
    }
    return namespaceWrapped;
  }

  async #importOne(specifier, parentURL, importAssertions) {
    let job = this.getModuleJob(specifier, parentURL, importAssertions);
    // Awaiting a job found at once would cost a promise of its own.
    if (!(job instanceof ModuleJob)) job = await job;
    // A module whose evaluation finished needs no run of its job.
    if (job.evaluatedFine) return job.module.getNamespace();
    const { module } = await job.run();
    return module.getNamespace();
  }

  load(url, context = {}) {
    const chain = this.#hooks.load;
    if (chain.length === 1) {
      // The default hook's failures are coded already; only a missing
      // format is left to report.
      return PromisePrototypeThen(defaultLoad(url, context), (loaded) => {
        if (loaded.format == null) this.#unknownFormat(url, loaded.format);
        return loaded;
      });
    }
    return this.#loadThroughChain(chain, url, context);
  }

  #unknownFormat(url, format) {
    const dataUrl = RegExpPrototypeExec(dataURLMimeRegEx, url);
    throw new ERR_UNKNOWN_MODULE_FORMAT(dataUrl ? dataUrl[1] : format, url);
  }

  async #loadThroughChain(chain, url, context) {
    const validateArgs = (hookErrIdentifier, nextUrl, ctx) => {
      if (typeof nextUrl !== 'string') {
        // Non-strings can be coerced to a url string, so the message
        // names what is wanted.
        throw new ERR_INVALID_ARG_TYPE(
          `${hookErrIdentifier} url`,
          'a url string',
          nextUrl,
        );
      }
      if (!this.moduleMap.has(nextUrl)) {
        try {
          new URL(nextUrl);
        } catch {
          throw new ERR_INVALID_ARG_VALUE(
            `${hookErrIdentifier} url`,
            nextUrl,
            'should be a url string',
          );
        }
      }
      if (ctx !== undefined) validateObject(ctx, `${hookErrIdentifier} context`);
    };
    const { result: loaded, hookErrIdentifier } =
      await runHookChain(chain, 'load', url, context, validateArgs);

    const {
      format,
      source,
    } = loaded;
    let responseURL = loaded.responseURL;

    if (responseURL === undefined) responseURL = url;

    let responseURLObj;
    if (typeof responseURL === 'string') {
      try {
        responseURLObj = new URL(responseURL);
      } catch {
        // Reported below.
      }
    }

    if (responseURLObj?.href !== responseURL) {
      throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
        'undefined or a fully resolved URL string',
        hookErrIdentifier,
        'responseURL',
        responseURL,
      );
    }

    if (format == null) this.#unknownFormat(url, format);

    if (typeof format !== 'string') {
      throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
        'a string',
        hookErrIdentifier,
        'format',
        format,
      );
    }

    if (
      source != null &&
      typeof source !== 'string' &&
      !isAnyArrayBuffer(source) &&
      !isArrayBufferView(source)
    ) {
      throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
        'a string, an ArrayBuffer, or a TypedArray',
        hookErrIdentifier,
        'source',
        source,
      );
    }

    return {
      __proto__: null,
      format,
      responseURL,
      source,
    };
  }

  preload() {
    for (let i = this.#hooks.globalPreload.length - 1; i >= 0; i--) {
      const channel = newPreloadChannel();
      const insidePreload = channel?.port1;
      const insideLoader = channel?.port2;
      insidePreload?.unref?.();
      insideLoader?.unref?.();

      const {
        fn: preloader,
        url: specifier,
      } = this.#hooks.globalPreload[i];

      const preloaded = preloader({
        port: insideLoader,
      });

      if (preloaded == null) return;

      const hookErrIdentifier = `${specifier} globalPreload`;

      if (typeof preloaded !== 'string') {
        throw new ERR_INVALID_RETURN_VALUE(
          'a string',
          hookErrIdentifier,
          preloaded,
        );
      }
      const { compileFunction } = require('vm');
      const preloadInit = compileFunction(
        preloaded,
        ['getBuiltin', 'port', 'setImportMetaCallback'],
        {
          filename: '<preload>',
        },
      );
      const { BuiltinModule } = require('internal/bootstrap/loaders');
      // Only the import.meta callbacks set while the preload code runs
      // take effect.
      let finished = false;
      let replacedImportMetaInitializer = false;
      let next = this.#importMetaInitializer;
      try {
        FunctionPrototypeCall(
          preloadInit,
          globalThis,
          // Builtins users may require without a scheme.
          (builtinName) => {
            if (BuiltinModule.canBeRequiredByUsers(builtinName) &&
                BuiltinModule.canBeRequiredWithoutScheme(builtinName)) {
              return require(builtinName);
            }
            throw new ERR_INVALID_ARG_VALUE('builtinName', builtinName);
          },
          insidePreload,
          (fn) => {
            if (finished || typeof fn !== 'function') {
              throw new ERR_INVALID_ARG_TYPE('fn', 'function', fn);
            }
            replacedImportMetaInitializer = true;
            const parent = next;
            next = (meta, context) => {
              return fn(meta, context, parent);
            };
          });
      } finally {
        finished = true;
        if (replacedImportMetaInitializer) {
          this.#importMetaInitializer = next;
        }
      }
    }
  }

  importMetaInitialize(meta, context) {
    this.#importMetaInitializer(meta, context);
  }

  resolve(originalSpecifier, parentURL, importAssertions) {
    const isMain = parentURL === undefined;

    if (
      !isMain &&
      typeof parentURL !== 'string' &&
      !isURLInstance(parentURL)
    ) {
      throw new ERR_INVALID_ARG_TYPE('parentURL', ['string', 'URL'],
                                     parentURL);
    }
    const chain = this.#hooks.resolve;

    // With only the default hook, resolution stays synchronous: the
    // common path pays for no promise per import. That hook reads no
    // assertions, so none are made up for it.
    if (chain.length === 1) {
      // The default hook gives a serialised URL and a string or no format;
      // its result is the caller's, which only reads those two.
      return defaultResolve(originalSpecifier, {
        conditions: DEFAULT_CONDITIONS,
        importAssertions,
        parentURL,
      });
    }
    const context = {
      conditions: DEFAULT_CONDITIONS,
      importAssertions: importAssertions === undefined ?
        ObjectCreate(null) : importAssertions,
      parentURL,
    };
    return this.#resolveThroughChain(chain, originalSpecifier, context);
  }

  async #resolveThroughChain(chain, originalSpecifier, context) {
    const validateArgs = (hookErrIdentifier, suppliedSpecifier, ctx) => {
      validateString(
        suppliedSpecifier,
        `${hookErrIdentifier} specifier`,
      );
      if (ctx !== undefined) validateObject(ctx, `${hookErrIdentifier} context`);
    };
    const { result, hookErrIdentifier } = await runHookChain(
      chain, 'resolve', originalSpecifier, context, validateArgs);
    return this.#checkResolved(result, hookErrIdentifier);
  }

  #checkResolved(resolution, hookErrIdentifier) {
    const { format, url } = resolution;

    if (format != null && typeof format !== 'string') {
      throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
        'a string',
        hookErrIdentifier,
        'format',
        format,
      );
    }

    if (typeof url !== 'string') {
      throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
        'a url string',
        hookErrIdentifier,
        'url',
        url,
      );
    }

    // A URL already in the map was checked when it was stored.
    if (!this.moduleMap.has(url)) {
      try {
        new URL(url);
      } catch {
        throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
          'a url string',
          hookErrIdentifier,
          'url',
          url,
        );
      }
    }

    return {
      __proto__: null,
      format,
      url,
    };
  }
}

ObjectSetPrototypeOf(ESMLoader.prototype, null);

// The message channel between a globalPreload hook and its preload code.
function newPreloadChannel() {
  const { MessageChannel } = require('internal/worker/io');
  return new MessageChannel();
}

module.exports = {
  ESMLoader,
};
