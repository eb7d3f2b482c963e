'use strict';

// Script-level debug output: `debuglog(section)` loggers write to stderr only
// for the sections that VORN_DEBUG lists (comma separated, `*` matching any
// run of characters, case ignored).

const {
  ObjectCreate,
  ObjectDefineProperty,
  RegExp,
  RegExpPrototypeExec,
  SafeArrayIterator,
  StringPrototypeReplace,
  StringPrototypeReplaceAll,
  StringPrototypeToLowerCase,
  StringPrototypeToUpperCase,
} = primordials;

// Loaded on first output: inspect itself makes loggers while it loads.
let utilInspect;
function lazyUtilInspect() {
  utilInspect ??= require('internal/util/inspect');
  return utilInspect;
}

// `debugImpls` caches one logger per section; `testEnabled` answers whether
// a section is on.
let debugImpls = ObjectCreate(null);
let testEnabled;

// Runs at start-up with the value of VORN_DEBUG (and again before the main
// script when a snapshot was made with another value).
function initializeDebugEnv(debugEnv) {
  debugImpls = ObjectCreate(null);
  if (debugEnv) {
    debugEnv = StringPrototypeReplace(debugEnv, /[|\\{}()[\]^$+?.]/g, '\\$&');
    debugEnv = StringPrototypeReplaceAll(debugEnv, '*', '.*');
    debugEnv = StringPrototypeReplaceAll(debugEnv, ',', '$|^');
    const debugEnvRegex = new RegExp(`^(${debugEnv})$`, 'i');
    testEnabled = (str) => RegExpPrototypeExec(debugEnvRegex, str) !== null;
  } else {
    testEnabled = () => false;
  }
}

// Emits a warning when a section that can print credentials is enabled.
function emitWarningIfNeeded(set) {
  if ('HTTP' === set || 'HTTP2' === set) {
    process.emitWarning('Setting the VORN_DEBUG environment variable ' +
      'to \'' + StringPrototypeToLowerCase(set) + '\' can expose sensitive ' +
      'data (such as passwords, tokens and authentication headers) ' +
      'in the resulting log.');
  }
}

const noop = () => {};

function debuglogImpl(enabled, set) {
  if (debugImpls[set] === undefined) {
    if (enabled) {
      const pid = process.pid;
      emitWarningIfNeeded(set);
      debugImpls[set] = function debug(...args) {
        const { inspect, format, formatWithOptions } = lazyUtilInspect();
        const stderr = process.stderr;
        const colors = typeof stderr.hasColors === 'function' &&
                       stderr.hasColors();
        const msg = formatWithOptions({ colors }, ...new SafeArrayIterator(args));
        const coloredPID = inspect(pid, { colors });
        stderr.write(format('%s %s: %s\n', set, coloredPID, msg));
      };
    } else {
      debugImpls[set] = noop;
    }
  }
  return debugImpls[set];
}

// The section is tested on first use rather than here, so that loggers made
// while builtins load (before VORN_DEBUG is read) still obey it. `cb` gets
// the real logger once it is known.
function debuglog(set, cb) {
  function init() {
    if (testEnabled === undefined) {
      initializeDebugEnv(process.env.VORN_DEBUG);
    }
    set = StringPrototypeToUpperCase(set);
    enabled = testEnabled(set);
  }
  let debug = (...args) => {
    init();
    // Only invokes debuglogImpl() when the debug function is
    // called for the first time.
    debug = debuglogImpl(enabled, set);
    if (typeof cb === 'function')
      cb(debug);
    switch (args.length) {
      case 1: return debug(args[0]);
      case 2: return debug(args[0], args[1]);
      default: return debug(...new SafeArrayIterator(args));
    }
  };
  let enabled;
  let test = () => {
    init();
    test = () => enabled;
    return enabled;
  };
  const logger = (...args) => {
    switch (args.length) {
      case 1: return debug(args[0]);
      case 2: return debug(args[0], args[1]);
      default: return debug(...new SafeArrayIterator(args));
    }
  };
  ObjectDefineProperty(logger, 'enabled', {
    __proto__: null,
    get() {
      return test();
    },
    configurable: true,
    enumerable: true,
  });
  return logger;
}

module.exports = {
  debuglog,
  initializeDebugEnv,
};
