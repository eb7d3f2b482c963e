'use strict';

const {
  Error,
  RegExpPrototypeExec,
  globalThis,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/loaders');
const { kVmBreakFirstLineSymbol } = require('internal/util');

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET,
    ERR_EVAL_ESM_CANNOT_PRINT,
  },
} = require('internal/errors');

// Loaded lazily: this module is part of bootstrap, and the async-hooks
// module may be absent from a build.
let asyncHooks;
function lazyAsyncHooks() {
  if (asyncHooks === undefined) {
    asyncHooks = BuiltinModule.exists('internal/async_hooks') ?
      require('internal/async_hooks') : null;
  }
  return asyncHooks;
}

// The native toggle that tells whether --abort-on-uncaught-exception may
// abort; a typed array shared with native code.
function setAbortOnUncaught(value) {
  const { shouldAbortOnUncaughtToggle } = internalBinding('util');
  if (shouldAbortOnUncaughtToggle !== undefined)
    shouldAbortOnUncaughtToggle[0] = value;
}

function lazyPath() {
  return require('path');
}

function tryGetCwd() {
  try {
    return process.cwd();
  } catch {
    // The working directory was removed: fall back to the executable's one.
    return lazyPath().dirname(process.execPath);
  }
}

function evalModule(source, print) {
  if (print) {
    throw new ERR_EVAL_ESM_CANNOT_PRINT();
  }
  const { loadESM } = require('internal/process/esm_loader');
  const { handleMainPromise } = require('internal/modules/run_main');
  RegExpPrototypeExec(/^/, ''); // Reset the RegExp statics left by bootstrap.
  return handleMainPromise(loadESM((loader) => loader.eval(source)));
}

function evalScript(name, body, breakFirstLine, print) {
  const {
    Module: CJSModule,
    markEvalWrapper,
  } = require('internal/modules/cjs/loader');

  const cwd = tryGetCwd();
  const origModule = globalThis.module;  // The REPL sets its own.

  const module = new CJSModule(name);
  module.filename = lazyPath().join(cwd, name);
  module.paths = CJSModule._vornModulePaths(cwd);

  globalThis.__filename = name;
  RegExpPrototypeExec(/^/, ''); // Reset the RegExp statics left by bootstrap.
  markEvalWrapper(module);
  const runner = module._compile(`
    globalThis.module = module;
    globalThis.exports = exports;
    globalThis.__dirname = __dirname;
    globalThis.require = require;
    return (main) => main();
  `, `${name}-wrapper`);
  // import() in the text resolves from the current directory.
  const { pathToFileURL } = require('internal/url');
  const baseUrl = pathToFileURL(module.filename).href;
  const result = runner(() => runScriptInThisContext(name, body,
                                                     breakFirstLine, baseUrl));
  if (print) {
    const { log } = require('internal/console/global');
    log(result);
  }

  if (origModule !== undefined)
    globalThis.module = origModule;
}

// Runs `body` as a classic script of the main context under `filename`.
function runScriptInThisContext(filename, body, breakOnFirstLine, baseUrl) {
  const { Script } = require('vm');
  const script = new Script(body, {
    filename,
    importModuleDynamically(specifier, _, importAssertions) {
      const { esmLoader } = require('internal/process/esm_loader');
      return esmLoader.import(specifier, baseUrl, importAssertions);
    },
  });
  return script.runInThisContext({
    displayErrors: true,
    [kVmBreakFirstLineSymbol]: !!breakOnFirstLine,
  });
}

const exceptionHandlerState = {
  captureFn: null,
  reportFlag: false,
};

function setUncaughtExceptionCaptureCallback(fn) {
  if (fn === null) {
    exceptionHandlerState.captureFn = fn;
    setAbortOnUncaught(1);
    if (process.report !== undefined)
      process.report.reportOnUncaughtException =
        exceptionHandlerState.reportFlag;
    return;
  }
  if (typeof fn !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('fn', ['Function', 'null'], fn);
  }
  if (exceptionHandlerState.captureFn !== null) {
    throw new ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET();
  }
  exceptionHandlerState.captureFn = fn;
  setAbortOnUncaught(0);
  if (process.report !== undefined) {
    exceptionHandlerState.reportFlag =
      process.report.reportOnUncaughtException === true;
    process.report.reportOnUncaughtException = false;
  }
}

function hasUncaughtExceptionCaptureCallback() {
  return exceptionHandlerState.captureFn !== null;
}

function noop() {}

// Returns whether the exception was handled; native code prints it and ends
// the process when it was not.
function createOnGlobalUncaughtException() {
  return (er, fromPromise) => {
    const hooks = lazyAsyncHooks();
    if (hooks !== null) hooks.clearDefaultTriggerAsyncId();

    const type = fromPromise ? 'unhandledRejection' : 'uncaughtException';
    process.emit('uncaughtExceptionMonitor', er, type);
    if (exceptionHandlerState.captureFn !== null) {
      exceptionHandlerState.captureFn(er);
    } else if (!process.emit('uncaughtException', er, type)) {
      // Nobody handled it: run the exit listeners once, with exit code 1.
      try {
        if (!process._exiting) {
          process._exiting = true;
          process.exitCode = 1;
          process.emit('exit', 1);
        }
      } catch {
        // Nothing to be done about it at this point.
      }
      return false;
    }

    // Handled: let pending ticks run in the next loop turn.
    require('timers').setImmediate(noop);

    if (hooks === null) return true;
    // Emit the after() hooks now, since they will not run otherwise.
    if (hooks.afterHooksExist()) {
      do {
        const asyncId = hooks.executionAsyncId();
        if (asyncId === 0)
          hooks.popAsyncContext(0);
        else
          hooks.emitAfter(asyncId);
      } while (hooks.hasAsyncIdStack());
    }
    // The stack is cleared natively as well.
    hooks.clearAsyncIdStack();

    return true;
  };
}

function readStdin(callback) {
  process.stdin.setEncoding('utf8');

  let code = '';
  process.stdin.on('data', (d) => {
    code += d;
  });

  process.stdin.on('end', () => {
    callback(code);
  });
}

module.exports = {
  readStdin,
  tryGetCwd,
  evalModule,
  evalScript,
  onGlobalUncaughtException: createOnGlobalUncaughtException(),
  setUncaughtExceptionCaptureCallback,
  hasUncaughtExceptionCaptureCallback,
};
