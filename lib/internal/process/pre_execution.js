'use strict';

// Everything that depends on this run (command line, environment, files),
// applied before any user code; the bootstrap before it does not read them.

const {
  ArrayPrototypeForEach,
  Error,
  ErrorCaptureStackTrace,
  ErrorPrototypeToString,
  NumberParseInt,
  ObjectDefineProperty,
  ObjectIsExtensible,
  PromisePrototypeThen,
  SafeMap,
  SafeWeakMap,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/loaders');
const { getOptionValue } = require('internal/options');
const { deprecate } = require('internal/util');
const { ERR_INVALID_ARG_VALUE } = require('internal/errors').codes;

function prepareMainThreadExecution(expandArgv1 = false,
                                    initializeModules = true) {
  prepareExecution({
    expandArgv1,
    initializeModules,
    isMainThread: true,
  });
}

function prepareWorkerThreadExecution() {
  prepareExecution({
    expandArgv1: false,
    initializeModules: false,
    isMainThread: false,
  });
}

// Coverage goes to the directory named when the process started: children
// inherit the absolute path, whatever directory they start in.
function setupCoverageHooks(dir) {
  const cwd = require('internal/process/execution').tryGetCwd();
  const { resolve } = require('path');
  const coverageDirectory = resolve(cwd, dir);
  const {
    sourceMapCacheToObject,
  } = require('internal/source_map/source_map_cache');
  const profiler = internalBinding('profiler');
  profiler.setCoverageDirectory(coverageDirectory);
  profiler.setSourceMapCacheGetter(sourceMapCacheToObject);
  return coverageDirectory;
}

function prepareExecution(options) {
  const { expandArgv1, initializeModules, isMainThread } = options;

  refreshRuntimeOptions();
  // The buffer zero-fill toggle is reconnected by the buffer module once it
  // lands.
  patchProcessObject(expandArgv1);
  setupTraceCategoryState();
  setupInspectorHooks();
  setupPerfHooks();
  setupWarningHandler();
  setupFetch();
  setupWebCrypto();
  setupCustomEvent();
  if (process.env.VORN_V8_COVERAGE) {
    process.env.VORN_V8_COVERAGE =
      setupCoverageHooks(process.env.VORN_V8_COVERAGE);
  }
  initializeReport();
  setupDebugEnv();
  initializeSourceMapsHandlers();
  initializeDeprecations();
  initializeWASI();
  initializeDns();

  if (isMainThread) {
    initializePolicy();
    runDeserializeCallbacks();
    setupTraceSigint();
    setupReportSignalHandler();
    initializeHeapSnapshotSignalHandlers();
    setupChildProcessIpcChannel();
    initializeClusterWorker();
  } else if (initializeModules) {
    throw new Error('A worker thread sets its user modules up itself');
  }

  if (initializeModules) {
    setupUserModules();
  }
}

// Cached option values can be another run's only when this one resumed from
// a startup snapshot (the replay of the build read them as a build). Other
// runs skip re-reading every option, about a million instructions.
function refreshRuntimeOptions() {
  if (internalBinding('mksnapshot').isResumedFromSnapshot())
    require('internal/options').refreshOptions();
}

// The callbacks of a startup snapshot's build, once this run is no longer
// replaying it.
function runDeserializeCallbacks() {
  const { isResumedFromSnapshot, isBuildingSnapshot } =
    internalBinding('mksnapshot');
  if (isResumedFromSnapshot() && !isBuildingSnapshot())
    require('internal/v8/startup_snapshot').runDeserializeCallbacks();
}

// The inspector switches its async hook on when a session asks for async
// call stacks.
function setupInspectorHooks() {
  if (internalBinding('config').hasInspector) {
    // Loaded when a session first asks, which most runs never do.
    internalBinding('inspector').registerAsyncHook(
      () => require('internal/inspector_async_hook').enable(),
      () => require('internal/inspector_async_hook').disable());
  }
}

function patchProcessObject(expandArgv1) {
  const binding = internalBinding('process_methods');
  binding.patchProcessObject(process);

  require('internal/process/per_thread').refreshHrtimeBuffer();

  ObjectDefineProperty(process, 'argv0', {
    __proto__: null,
    enumerable: true,
    // Only while building a snapshot may it be redefined later.
    configurable: false,
    value: process.argv[0],
  });

  process.exitCode = undefined;
  process._exiting = false;
  process.argv[0] = process.execPath;

  if (expandArgv1 && process.argv[1] &&
      !StringPrototypeStartsWith(process.argv[1], '-')) {
    // Expand the script path so that user code sees an absolute one.
    try {
      process.argv[1] = toAbsolutePath(process.argv[1]);
    } catch {
      // Left as given.
    }
  }

  reinitializeConsole();

  // Legacy aliases of options, defined only when the option is truthy.
  addReadOnlyProcessAlias('_eval', '--eval');
  addReadOnlyProcessAlias('_print_eval', '--print');
  addReadOnlyProcessAlias('_syntax_check_only', '--check');
  addReadOnlyProcessAlias('_forceRepl', '--interactive');
  addReadOnlyProcessAlias('_preload_modules', '--require');
  addReadOnlyProcessAlias('noDeprecation', '--no-deprecation');
  addReadOnlyProcessAlias('noProcessWarnings', '--no-warnings');
  addReadOnlyProcessAlias('traceProcessWarnings', '--trace-warnings');
  addReadOnlyProcessAlias('throwDeprecation', '--throw-deprecation');
  addReadOnlyProcessAlias('profProcess', '--prof-process');
  addReadOnlyProcessAlias('traceDeprecation', '--trace-deprecation');
  addReadOnlyProcessAlias('_breakFirstLine', '--inspect-brk', false);
  addReadOnlyProcessAlias('_breakVornFirstLine', '--inspect-brk-vorn', false);
}

// The policy manifest named by --experimental-policy, checked against
// --policy-integrity, before any user code.
function initializePolicy() {
  const experimentalPolicy = getOptionValue('--experimental-policy');
  if (!experimentalPolicy) return;
  process.emitWarning('Policies are experimental.', 'ExperimentalWarning');
  const { pathToFileURL, URL } = require('internal/url');
  // An absolute path is a path, whatever "%", "#" or "?" it holds.
  const manifestURL = require('path').isAbsolute(experimentalPolicy) ?
    pathToFileURL(experimentalPolicy) :
    new URL(experimentalPolicy, pathToFileURL(`${process.cwd()}/`));
  const src = require('fs').readFileSync(manifestURL, 'utf8');
  const policyIntegrity = getOptionValue('--policy-integrity');
  if (policyIntegrity) {
    const SRI = require('internal/policy/sri');
    const { createHash, timingSafeEqual } = require('crypto');
    const found = new SafeMap();
    let accepted = false;
    const entries = SRI.parse(policyIntegrity);
    for (let i = 0; i < entries.length && !accepted; i++) {
      const { algorithm, value: expected } = entries[i];
      const digest = createHash(algorithm).update(src).digest();
      if (digest.length === expected.length &&
          timingSafeEqual(digest, expected)) {
        accepted = true;
      } else {
        found.set(algorithm, digest.toString('base64'));
      }
    }
    if (!accepted) {
      const { ERR_MANIFEST_ASSERT_INTEGRITY } = require('internal/errors').codes;
      throw new ERR_MANIFEST_ASSERT_INTEGRITY(manifestURL, found);
    }
  }
  require('internal/process/policy').setup(src, manifestURL.href);
}

// The default result order is read on the first lookup; an order given on
// the command line is checked now, so that a bad one fails at start-up
// without loading the DNS modules into every process.
function initializeDns() {
  if (getOptionValue('--dns-result-order')) {
    require('internal/dns/utils').initializeDns();
  }
}

// A parent that forked this process left the channel's descriptor and
// format in the environment; user code must not see them.
function setupChildProcessIpcChannel() {
  if (process.env.VORN_CHANNEL_FD) {
    const fd = NumberParseInt(process.env.VORN_CHANNEL_FD, 10);
    if (!(fd >= 0)) throw new ERR_INVALID_ARG_VALUE('VORN_CHANNEL_FD', process.env.VORN_CHANNEL_FD, 'must be a descriptor');
    delete process.env.VORN_CHANNEL_FD;

    const serializationMode =
      process.env.VORN_CHANNEL_SERIALIZATION_MODE || 'json';
    delete process.env.VORN_CHANNEL_SERIALIZATION_MODE;

    require('child_process')._forkChild(fd, serializationMode);
  }
}

function initializeClusterWorker() {
  if (process.argv[1] && process.env.VORN_UNIQUE_ID &&
      BuiltinModule.exists('cluster')) {
    const cluster = require('cluster');
    cluster._setupWorker();
    // Its id is now cluster.worker.id; children of this worker get their own.
    delete process.env.VORN_UNIQUE_ID;
  }
}

function toAbsolutePath(file) {
  return require('path').resolve(file);
}

function reinitializeConsole() {
  // The console binds to the real stdout and stderr of this run.
  if (!BuiltinModule.exists('internal/console/constructor')) return;
  const { initializeGlobalConsole } =
    require('internal/console/constructor');
  initializeGlobalConsole(require('internal/console/global'));
}

function addReadOnlyProcessAlias(name, option, enumerable = true) {
  const value = getOptionValue(option);
  if (value) {
    ObjectDefineProperty(process, name, {
      __proto__: null,
      writable: false,
      configurable: true,
      enumerable,
      value,
    });
  }
}

function setupWarningHandler() {
  const { onWarning } = require('internal/process/warning');
  if (getOptionValue('--warnings') &&
      process.env.VORN_NO_WARNINGS !== '1') {
    process.on('warning', onWarning);
    // The start from the snapshot runs this again.
    removeWhenSerializing(() => {
      process.removeListener('warning', onWarning);
    });
  }
}

// While a startup snapshot is built, drops state that the start from the
// snapshot sets up again for itself.
function removeWhenSerializing(callback) {
  // Asked of the binding, so that other runs do not load the module.
  if (!internalBinding('mksnapshot').isBuildingSnapshot()) return;
  const { addSerializeCallback } =
    require('internal/v8/startup_snapshot').namespace;
  addSerializeCallback(callback);
}

// The global fetch and its classes, loaded on first use.
function setupFetch() {
  if (internalBinding('config').noBrowserGlobals ||
      !getOptionValue('--experimental-fetch')) {
    return;
  }
  const { defineOperation, exposeLazyInterfaces } = require('internal/util');
  let tolva;
  function fetch(input, init = undefined) {
    tolva ??= require('internal/deps/tolva/tolva');
    // A failure comes on a later tick, when the caller's frames are gone:
    // they are taken now and given to the error.
    const caller = {};
    ErrorCaptureStackTrace(caller, fetch);
    // Called without arguments the library's fetch rejects as it should.
    const result = arguments.length === 0 ?
      tolva.fetch() : tolva.fetch(input, init);
    return PromisePrototypeThen(result, undefined, (err) => {
      if (err instanceof Error && ObjectIsExtensible(err)) {
        const frames = caller.stack;
        const start = StringPrototypeIndexOf(frames, '\n');
        err.stack = ErrorPrototypeToString(err) +
          (start === -1 ? '' : StringPrototypeSlice(frames, start));
      }
      throw err;
    });
  }
  defineOperation(globalThis, 'fetch', fetch);
  exposeLazyInterfaces(globalThis, 'internal/deps/tolva/tolva',
                       ['FormData', 'Headers', 'Request', 'Response']);
  // WebAssembly.compileStreaming and instantiateStreaming read Responses;
  // the module that does is loaded by the first of them.
  internalBinding('wasm_web_api').setImplementation((streamState, source) => {
    require('internal/wasm_web_api').wasmStreamingCallback(streamState,
                                                           source);
  });
}

// "wasi" is loadable by user code only under its option.
function initializeWASI() {
  const mod = BuiltinModule.map.get('wasi');
  if (mod !== undefined)
    mod.canBeRequiredByUsers =
      getOptionValue('--experimental-wasi-unstable-preview1');
}

// Each --heapsnapshot-signal writes one snapshot under a generated name.
function initializeHeapSnapshotSignalHandlers() {
  const signal = getOptionValue('--heapsnapshot-signal');
  if (!signal) return;
  require('internal/validators').validateSignalName(signal);
  const { writeHeapSnapshot } = require('v8');
  function doWriteHeapSnapshot() {
    writeHeapSnapshot();
  }
  process.on(signal, doWriteHeapSnapshot);
  removeWhenSerializing(() => {
    process.removeListener(signal, doWriteHeapSnapshot);
  });
}

// The global crypto loads Web Crypto when first read.
function setupWebCrypto() {
  if (internalBinding('config').noBrowserGlobals ||
      !getOptionValue('--experimental-global-webcrypto')) {
    return;
  }
  const {
    defineReplaceableLazyAttribute,
    exposeLazyInterfaces,
  } = require('internal/util');
  defineReplaceableLazyAttribute(
    globalThis, 'internal/crypto/webcrypto', ['crypto'], false);
  if (internalBinding('config').hasOpenSSL) {
    exposeLazyInterfaces(globalThis, 'internal/crypto/webcrypto',
                         ['Crypto', 'CryptoKey', 'SubtleCrypto']);
  }
}

function setupCustomEvent() {
  if (internalBinding('config').noBrowserGlobals ||
      !getOptionValue('--experimental-global-customevent')) {
    return;
  }
  const { exposeLazyInterfaces } = require('internal/util');
  exposeLazyInterfaces(globalThis, 'internal/event_target', ['CustomEvent']);
}

function setupTraceCategoryState() {
  const { isTraceCategoryEnabled } = internalBinding('trace_events');
  const { toggleTraceCategoryState } = require('internal/process/per_thread');
  toggleTraceCategoryState(isTraceCategoryEnabled('vorn.async_hooks'));
}

function initializeReport() {
  ObjectDefineProperty(process, 'report', {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() {
      return require('internal/process/report').report;
    },
  });
}

// --report-on-signal (or --report-signal) listens from the start.
function setupReportSignalHandler() {
  if (getOptionValue('--report-on-signal'))
    require('internal/process/report').addSignalHandler();
}

function setupDebugEnv() {
  const debuglog = require('internal/util/debuglog');
  if (typeof debuglog.initializeDebugEnv === 'function')
    debuglog.initializeDebugEnv(process.env.VORN_DEBUG);
  if (getOptionValue('--expose-internals')) {
    BuiltinModule.exposeInternals();
  }
}

// The type checks the util binding used to carry; util.types now owns them.
const utilBindingTypeChecks = [
  'isArrayBuffer',
  'isArrayBufferView',
  'isAsyncFunction',
  'isDataView',
  'isDate',
  'isExternal',
  'isMap',
  'isMapIterator',
  'isNativeError',
  'isPromise',
  'isRegExp',
  'isSet',
  'isSetIterator',
  'isTypedArray',
  'isUint8Array',
  'isAnyArrayBuffer',
];

function initializeSourceMapsHandlers() {
  const { getSourceMapsEnabled, setSourceMapsEnabled } =
    require('internal/source_map/source_map_cache');
  process.setSourceMapsEnabled = setSourceMapsEnabled;
  // Reads --enable-source-maps and installs the formatter when it is given.
  getSourceMapsEnabled();
}

function initializeDeprecations() {
  const pendingDeprecation = getOptionValue('--pending-deprecation');

  // The native type checkers of the util binding give way to util.types.
  const utilBinding = internalBinding('util');
  if (BuiltinModule.exists('internal/util/types')) {
    const types = require('internal/util/types');
    ArrayPrototypeForEach(utilBindingTypeChecks, (name) => {
      if (typeof types[name] !== 'function') return;
      utilBinding[name] = pendingDeprecation ?
        deprecate(types[name],
                  'Accessing native typechecking bindings of Vorn ' +
                  'directly is deprecated. ' +
                  `Please use \`util.types.${name}\` instead.`,
                  'DEP0103') :
        types[name];
    });
  }

  const { noBrowserGlobals } = internalBinding('config');
  if (noBrowserGlobals) {
    ObjectDefineProperty(process, '_noBrowserGlobals', {
      __proto__: null,
      writable: false,
      enumerable: true,
      configurable: true,
      value: noBrowserGlobals,
    });
  }

  if (pendingDeprecation) {
    process.binding = deprecate(process.binding,
                                'process.binding() is deprecated. ' +
                                'Please use public APIs instead.', 'DEP0111');

    process._tickCallback = deprecate(process._tickCallback,
                                      'process._tickCallback() is deprecated',
                                      'DEP0134');
  }
}

function setupUserModules() {
  initializeCJSLoader();
  initializeESMLoader();
  loadPreloadModules();
  initializeFrozenIntrinsics();
}

function initializeCJSLoader() {
  const CJSLoader = require('internal/modules/cjs/loader');
  if (!getEmbedderOptions().noGlobalSearchPaths) {
    CJSLoader.Module._initPaths();
  }
  // Replaceable by a preloaded module before the main script runs.
  CJSLoader.Module.runMain =
    require('internal/modules/run_main').executeUserEntryPoint;
}

function setupTraceSigint() {
  if (!getOptionValue('--trace-sigint')) return;
  const { SigintWatchdog } = require('internal/watchdog');
  const watchdog = new SigintWatchdog();
  watchdog.start();
}

function initializeESMLoader() {
  // The referrers' own import() and import.meta callbacks.
  internalBinding('module_wrap').callbackMap = new SafeWeakMap();

  if (getEmbedderOptions().shouldNotRegisterESMLoader) return;

  const {
    initializeImportMetaObject,
    importModuleDynamicallyCallback,
  } = require('internal/process/esm_loader');
  const {
    setImportModuleDynamicallyCallback,
    setInitializeImportMetaObjectCallback,
  } = internalBinding('module_wrap');
  setImportModuleDynamicallyCallback(importModuleDynamicallyCallback);
  setInitializeImportMetaObjectCallback(initializeImportMetaObject);

  if (getOptionValue('--experimental-vm-modules')) {
    const {
      Module, SourceTextModule, SyntheticModule,
    } = require('internal/vm/module');
    const vm = require('vm');
    vm.Module = Module;
    vm.SourceTextModule = SourceTextModule;
    vm.SyntheticModule = SyntheticModule;
  }
}

function getEmbedderOptions() {
  const options = require('internal/options');
  return typeof options.getEmbedderOptions === 'function' ?
    options.getEmbedderOptions() : {};
}

function loadPreloadModules() {
  // For user code, we preload modules if `-r` is passed.
  const preloadModules = getOptionValue('--require');
  if (preloadModules && preloadModules.length > 0) {
    const {
      Module: {
        _preloadModules,
      },
    } = require('internal/modules/cjs/loader');
    _preloadModules(preloadModules);
  }
}

function initializeFrozenIntrinsics() {
  if (getOptionValue('--frozen-intrinsics')) {
    process.emitWarning('The --frozen-intrinsics flag is experimental',
                        'ExperimentalWarning');
    require('internal/freeze_intrinsics')();
  }
}

// A process started from a startup snapshot counts from its own origin.
// Modules not loaded yet read it when they load, so they are not loaded
// here only to be refreshed.
function setupPerfHooks() {
  const { BuiltinModule } = require('internal/bootstrap/loaders');
  for (const id of ['internal/perf/performance', 'internal/perf/utils']) {
    if (BuiltinModule.map.get(id)?.loaded)
      require(id).refreshTimeOrigin();
  }
}

function markBootstrapComplete() {
  internalBinding('performance').markBootstrapComplete();
}

module.exports = {
  utilBindingTypeChecks,
  setupUserModules,
  prepareMainThreadExecution,
  prepareWorkerThreadExecution,
  markBootstrapComplete,
};
