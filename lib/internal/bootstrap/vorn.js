'use strict';

// Sets up the process object and the runtime's own globals; run for every
// environment after the loaders, with (process, require, internalBinding,
// primordials). It starts no asynchronous work and reads no run-time state
// (options, environment variables): what depends on those belongs to
// pre-execution, so that a startup snapshot can capture the result.

const {
  ArrayPrototypeConcat,
  ArrayPrototypeFill,
  Array,
  FunctionPrototypeCall,
  JSONParse,
  ObjectDefineProperty,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  Proxy,
  ReflectDefineProperty,
  ReflectDeleteProperty,
  ReflectGet,
  ReflectPreventExtensions,
  ReflectSet,
  ReflectSetPrototypeOf,
  SafeWeakMap,
  SymbolToStringTag,
  globalThis,
} = primordials;

// 1. Stack traces: the formatter and the fatal-exception enhancers.
setupPrepareStackTrace();

// 2.
const config = internalBinding('config');
const internalTimers = require('internal/timers');
const {
  defineOperation,
  deprecate,
  exposeLazyInterfaces,
} = require('internal/util');
const {
  privateSymbols: {
    exiting_aliased_Uint32Array,
  },
} = internalBinding('util');

// 3. process is an EventEmitter.
setupProcessObject();

// 4. The global object.
setupGlobalProxy();

// 5. Buffer: native code makes Buffers only once it has the prototype.
{
  const { Buffer } = require('buffer');
  const bufferBinding = internalBinding('buffer');
  bufferBinding.setBufferPrototype(Buffer.prototype);
  delete bufferBinding.setBufferPrototype;
  delete bufferBinding.zeroFill;
  defineReplaceableGlobal('Buffer', Buffer);
}

// 6.
process.domain = null;
{
  const exitingAliasedUint32Array = process[exiting_aliased_Uint32Array];
  ObjectDefineProperty(process, '_exiting', {
    __proto__: null,
    get() {
      return exitingAliasedUint32Array[0] === 1;
    },
    set(value) {
      exitingAliasedUint32Array[0] = value ? 1 : 0;
    },
    enumerable: true,
    configurable: true,
  });
}
process._exiting = false;

// 7. process.config: writes still work, but warn once.
setupProcessConfig();

// 8. Script transferables are rebuilt through the factory set up here.
require('internal/worker/js_transferable').setup();

// 9. Process methods.
const perThreadSetup = require('internal/process/per_thread');
const rawMethods = internalBinding('process_methods');
{
  process.dlopen = rawMethods.dlopen;
  process.uptime = rawMethods.uptime;

  process._getActiveRequests = rawMethods._getActiveRequests;
  process._getActiveHandles = rawMethods._getActiveHandles;

  process.getActiveResourcesInfo = function() {
    const timerCounts = internalTimers.getTimerCounts();
    return ArrayPrototypeConcat(
      rawMethods._getActiveRequestsInfo(),
      rawMethods._getActiveHandlesInfo(),
      ArrayPrototypeFill(new Array(timerCounts.timeoutCount), 'Timeout'),
      ArrayPrototypeFill(new Array(timerCounts.immediateCount), 'Immediate'));
  };

  process.reallyExit = rawMethods.reallyExit;
  process._kill = rawMethods._kill;

  const wrapped = perThreadSetup.wrapProcessMethods(rawMethods);
  process._rawDebug = wrapped._rawDebug;
  process.cpuUsage = wrapped.cpuUsage;
  process.resourceUsage = wrapped.resourceUsage;
  process.memoryUsage = wrapped.memoryUsage;
  process.kill = wrapped.kill;
  process.exit = wrapped.exit;

  process.hrtime = perThreadSetup.hrtime;
  process.hrtime.bigint = perThreadSetup.hrtimeBigInt;

  process.openStdin = function() {
    process.stdin.resume();
    return process.stdin;
  };
}

// 10. POSIX credentials.
const credentials = internalBinding('credentials');
if (credentials.implementsPosixCredentials) {
  process.getuid = credentials.getuid;
  process.geteuid = credentials.geteuid;
  process.getgid = credentials.getgid;
  process.getegid = credentials.getegid;
  process.getgroups = credentials.getgroups;
}

// 11. Native async resources call the script dispatchers, installed once.
{
  const { nativeHooks } = require('internal/async_hooks');
  internalBinding('async_wrap').setupHooks(nativeHooks);
}

// 12. Globals of the runtime itself.
{
  exposeLazyInterfaces(globalThis, 'internal/worker/io', ['BroadcastChannel']);
  const { structuredClone } = require('internal/structured_clone');
  defineOperation(globalThis, 'structuredClone', structuredClone);

  const { queueMicrotask } = require('internal/process/task_queues');
  defineOperation(globalThis, 'queueMicrotask', queueMicrotask);

  const timers = require('timers');
  defineOperation(globalThis, 'clearImmediate', timers.clearImmediate);
  defineOperation(globalThis, 'setImmediate', timers.setImmediate);
}

// 13. Tracing tells this thread when async-hook events start or stop.
{
  const { setTraceCategoryStateUpdateHandler } =
    internalBinding('trace_events');
  setTraceCategoryStateUpdateHandler(perThreadSetup.toggleTraceCategoryState);
}

// 14. Built on first read, since it walks the whole option table.
ObjectDefineProperty(process, 'allowedVornEnvironmentFlags', {
  __proto__: null,
  get() {
    const flags = perThreadSetup.buildAllowedFlags();
    process.allowedVornEnvironmentFlags = flags;
    return process.allowedVornEnvironmentFlags;
  },
  // Assigning replaces the accessor with the assigned value.
  set(value) {
    ObjectDefineProperty(this, 'allowedVornEnvironmentFlags', {
      __proto__: null,
      value,
      configurable: true,
      enumerable: true,
      writable: true,
    });
  },
  enumerable: true,
  configurable: true,
});

// 15.
process.assert = deprecate(
  perThreadSetup.assert,
  'process.assert() is deprecated. Please use the `assert` module instead.',
  'DEP0100');

// 16.
{
  const { hasCachedBuiltins } = internalBinding('builtins');
  const features = {
    inspector: config.hasInspector,
    debug: config.isDebugBuild,
    uv: true,
    ipv6: true,
    tls_alpn: config.hasOpenSSL,
    tls_sni: config.hasOpenSSL,
    tls_ocsp: config.hasOpenSSL,
    tls: config.hasOpenSSL,
    get cached_builtins() {
      return hasCachedBuiltins();
    },
  };
  ObjectDefineProperty(process, 'features', {
    __proto__: null,
    enumerable: true,
    writable: false,
    configurable: false,
    value: features,
  });
}

// 17. Uncaught exceptions and warnings.
{
  const {
    onGlobalUncaughtException,
    setUncaughtExceptionCaptureCallback,
    hasUncaughtExceptionCaptureCallback,
  } = require('internal/process/execution');

  // The native uncaught-exception path reads it from process.
  process._fatalException = onGlobalUncaughtException;
  process.setUncaughtExceptionCaptureCallback =
    setUncaughtExceptionCaptureCallback;
  process.hasUncaughtExceptionCaptureCallback =
    hasUncaughtExceptionCaptureCallback;
}

const { emitWarning } = require('internal/process/warning');
process.emitWarning = emitWarning;

// 18. Ticks and timers.
{
  const { nextTick, runNextTicks, tasksPending } =
    require('internal/process/task_queues').setupTaskQueue();
  process.nextTick = nextTick;
  // Runs the tick queue by hand; kept for modules that still call it. A tick
  // that throws here reaches the caller, not the native side that would
  // otherwise clear its async context.
  const { asyncIdStackLength, unwindAsyncIdStack } =
    require('internal/async_hooks');
  process._tickCallback = function _tickCallback() {
    const depth = asyncIdStackLength();
    try {
      return runNextTicks();
    } catch (err) {
      unwindAsyncIdStack(depth);
      throw err;
    }
  };

  const { setupTimers } = internalBinding('timers');
  const {
    processImmediate,
    processTimers,
  } = internalTimers.getTimerCallbacks(tasksPending);
  // Sets the callbacks of the environment's immediate check handle and
  // timer handle.
  setupTimers(processImmediate, processTimers);
}

// 19. Loaded ahead of time so that a snapshot holds them. "fs", "v8", "vm"
// and "crypto" join when their subsystems land; "url" is left to its first
// use, which start-up does not make.
require('internal/options');

function setupPrepareStackTrace() {
  const {
    setEnhanceStackForFatalException,
    setPrepareStackTraceCallback,
  } = internalBinding('errors');
  const {
    prepareStackTrace,
    fatalExceptionStackEnhancers: {
      beforeInspector,
      afterInspector,
    },
  } = require('internal/errors');
  setPrepareStackTraceCallback(prepareStackTrace);
  setEnhanceStackForFatalException(beforeInspector, afterInspector);
}

function setupProcessObject() {
  const EventEmitter = require('events');
  const origProcProto = ObjectGetPrototypeOf(process);
  ObjectSetPrototypeOf(origProcProto, EventEmitter.prototype);
  FunctionPrototypeCall(EventEmitter, process);
  ObjectDefineProperty(process, SymbolToStringTag, {
    __proto__: null,
    enumerable: false,
    writable: true,
    configurable: false,
    value: 'process',
  });

  defineReplaceableGlobal('process', process);
}

// An accessor pair, so that user code may replace the global.
// A getter returning the current value and a setter replacing it. The
// engine's pair is native, which its cache for bare global names serves
// (a script getter there costs over 100 ns per bare `process`).
function defineReplaceableGlobal(name, initial) {
  const { 0: get, 1: set } =
    internalBinding('util').replaceableAccessor(initial);
  ObjectDefineProperty(globalThis, name, {
    __proto__: null,
    get,
    set,
    enumerable: false,
    configurable: true,
  });
}

function setupGlobalProxy() {
  ObjectDefineProperty(globalThis, SymbolToStringTag, {
    __proto__: null,
    value: 'global',
    writable: false,
    enumerable: false,
    configurable: true,
  });
  globalThis.global = globalThis;
}

function setupProcessConfig() {
  const { config: configText } = internalBinding('builtins');

  let warned = false;
  function warn() {
    if (warned) return;
    warned = true;
    process.emitWarning(
      'Setting process.config is deprecated. ' +
      'In the future the property will be read-only.',
      'DeprecationWarning', 'DEP0150');
  }

  // Every object read through the proxy is wrapped the same way, so that
  // writes deep inside the configuration warn too.
  const proxies = new SafeWeakMap();
  const handler = {
    __proto__: null,
    get(target, key, receiver) {
      return wrap(ReflectGet(target, key, receiver));
    },
    defineProperty(target, key, descriptor) {
      warn();
      return ReflectDefineProperty(target, key, descriptor);
    },
    deleteProperty(target, key) {
      warn();
      return ReflectDeleteProperty(target, key);
    },
    preventExtensions(target) {
      warn();
      return ReflectPreventExtensions(target);
    },
    set(target, key, value, receiver) {
      warn();
      return ReflectSet(target, key, value, receiver);
    },
    setPrototypeOf(target, prototype) {
      warn();
      return ReflectSetPrototypeOf(target, prototype);
    },
  };
  function wrap(value) {
    if (value === null || typeof value !== 'object') return value;
    let proxy = proxies.get(value);
    if (proxy === undefined) {
      proxy = new Proxy(value, handler);
      proxies.set(value, proxy);
    }
    return proxy;
  }

  let processConfig = wrap(JSONParse(configText));
  ObjectDefineProperty(process, 'config', {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() {
      return processConfig;
    },
    set(value) {
      warn();
      processConfig = value;
    },
  });
}
