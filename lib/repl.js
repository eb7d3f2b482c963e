'use strict';

// The read-eval-print loop: a readline interface that evaluates each
// complete input in a vm context (or the global one) and prints the result.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeForEach,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  ArrayPrototypeSome,
  ArrayPrototypeSort,
  ArrayPrototypeUnshift,
  Boolean,
  Error,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  MathMaxApply,
  NumberIsNaN,
  NumberParseFloat,
  ObjectAssign,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetOwnPropertyNames,
  ObjectGetPrototypeOf,
  ObjectKeys,
  ObjectSetPrototypeOf,
  Promise,
  ReflectApply,
  RegExp,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  RegExpPrototypeSymbolSplit,
  SafePromiseRace,
  SafeSet,
  SafeWeakSet,
  StringPrototypeCharAt,
  StringPrototypeCodePointAt,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLocaleLowerCase,
  StringPrototypeTrim,
  StringPrototypeTrimStart,
  Symbol,
  SyntaxError,
  globalThis,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/loaders');
const {
  makeRequireFunction,
  addBuiltinLibsToObject,
} = require('internal/modules/cjs/helpers');
const {
  decorateErrorStack,
  isError,
  deprecate,
} = require('internal/util');
const { inspect } = require('internal/util/inspect');
const vm = require('vm');
const path = require('path');
const fs = require('fs');
const { Interface } = require('readline');
const {
  commonPrefix,
} = require('internal/readline/utils');
const {
  kSetRawMode,
  kSawKeyPress,
  kTtyWrite,
  kPreviousKey,
} = require('internal/readline/interface');
const { Console } = require('console');
const CJSModule = require('internal/modules/cjs/loader').Module;
let _builtinLibs = ArrayPrototypeFilter(
  CJSModule.builtinModules,
  (e) => !StringPrototypeStartsWith(e, '_'),
);
const vornSchemeBuiltinLibs = ArrayPrototypeMap(
  _builtinLibs, (lib) => `vorn:${lib}`);
ArrayPrototypeForEach(
  BuiltinModule.getSchemeOnlyModuleNames(),
  (lib) => {
    if (BuiltinModule.exists(lib))
      ArrayPrototypePush(vornSchemeBuiltinLibs, `vorn:${lib}`);
  },
);
const domain = require('domain');
let debug = require('internal/util/debuglog').debuglog('repl', (fn) => {
  debug = fn;
});
const {
  codes: {
    ERR_CANNOT_WATCH_SIGINT,
    ERR_INVALID_REPL_EVAL_CONFIG,
    ERR_INVALID_REPL_INPUT,
    ERR_SCRIPT_EXECUTION_INTERRUPTED,
  },
  isErrorStackTraceLimitWritable,
  overrideStackTrace,
} = require('internal/errors');
const { sendInspectorCommand } = require('internal/util/inspector');
const {
  validateFunction,
  validateObject,
  validateString,
} = require('internal/validators');
const experimentalREPLAwait = require('internal/options').getOptionValue(
  '--experimental-repl-await',
);
const pendingDeprecation = require('internal/options').getOptionValue(
  '--pending-deprecation',
);
const {
  Recoverable,
  isRecoverableError,
  kContextId,
  kStandaloneREPL,
  setupPreview,
  setupReverseSearch,
} = require('internal/repl/utils');
const {
  startSigintWatchdog,
  stopSigintWatchdog,
} = internalBinding('contextify');

const history = require('internal/repl/history');
const {
  extensionFormatMap,
  legacyExtensionFormatMap,
} = require('internal/modules/esm/formats');
let processTopLevelAwait;

// The package manager is run from the shell, not typed into the REPL.
const kPackageManagerCommand = 'dorlo';
const kPackageManagerCache = 'dorlo-cache';

// The names a fresh context has of its own, found once they are needed: a
// context costs start-up time that a REPL on the global object never needs.
let globalBuiltins;
function getGlobalBuiltins() {
  globalBuiltins ??= new SafeSet(
    vm.runInNewContext('Object.getOwnPropertyNames(globalThis)'));
  return globalBuiltins;
}

let acorn;
function lazyAcorn() {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  return acorn;
}

const parentModule = module;
const domainSet = new SafeWeakSet();

const kBufferedCommandSymbol = Symbol('bufferedCommand');
const kClosingSymbol = Symbol('closing');

let addedNewListener = false;

try {
  // Relative requires resolve from the current directory.
  module.filename = path.resolve('repl');
} catch {
  // The current directory was removed: fall back to the executable's.
  const dirname = path.dirname(process.execPath);
  module.filename = path.resolve(dirname, 'repl');
}
module.paths = CJSModule._vornModulePaths(path.dirname(module.filename));

// The default output formatter; its options object is shared, so changes to
// it apply to every REPL that uses it.
const writer = (obj) => inspect(obj, writer.options);
writer.options = { ...inspect.defaultOptions, showProxy: true };

// Each input is compiled under a name of its own, so that code caches never
// mix two inputs.
let nextREPLResourceNumber = 1;
function getREPLResourceName() {
  return `REPL${nextREPLResourceNumber++}`;
}

function replParentURL() {
  const { pathToFileURL } = require('internal/url');
  try {
    return pathToFileURL(path.join(process.cwd(), 'repl')).href;
  } catch {
    return undefined;
  }
}

function importFromREPL(specifier, _, importAssertions) {
  const { esmLoader } = require('internal/process/esm_loader');
  return esmLoader.import(specifier, replParentURL(), importAssertions);
}

// The old names of the streams, which warn under --pending-deprecation.
function defineStreamAlias(server, alias, name) {
  let get = () => server[name];
  let set = (val) => server[name] = val;
  if (pendingDeprecation) {
    const message = 'repl.inputStream and repl.outputStream are deprecated. ' +
      'Use repl.input and repl.output instead';
    get = deprecate(get, message, 'DEP0141');
    set = deprecate(set, message, 'DEP0141');
  }
  ObjectDefineProperty(server, alias, {
    __proto__: null,
    get,
    set,
    enumerable: false,
    configurable: true,
  });
}

function REPLServer(prompt,
                    stream,
                    eval_,
                    useGlobal,
                    ignoreUndefined,
                    replMode) {
  if (!(this instanceof REPLServer)) {
    return new REPLServer(prompt,
                          stream,
                          eval_,
                          useGlobal,
                          ignoreUndefined,
                          replMode);
  }

  let options;
  if (prompt !== null && typeof prompt === 'object') {
    // An options object.
    options = { ...prompt };
    stream = options.stream || options.socket;
    eval_ = options.eval;
    useGlobal = options.useGlobal;
    ignoreUndefined = options.ignoreUndefined;
    prompt = options.prompt;
    replMode = options.replMode;
  } else {
    options = {};
  }

  if (!options.input && !options.output) {
    // One duplex stream (a socket) serves both ways; an object holding
    // stdin and stdout (the process) gives them.
    if (!stream) stream = process;
    options.input = stream.stdin || stream;
    options.output = stream.stdout || stream;
  }

  if (options.terminal === undefined) {
    options.terminal = options.output.isTTY;
  }
  options.terminal = !!options.terminal;

  if (options.terminal && options.useColors === undefined) {
    // A terminal's own colour support decides; without a way to ask it, the
    // environment does.
    options.useColors = typeof options.output.hasColors === 'function' ?
      options.output.hasColors() :
      process.env.VORN_DISABLE_COLORS === undefined;
  }

  const preview = options.terminal &&
    (options.preview !== undefined ? !!options.preview : !eval_);

  defineStreamAlias(this, 'inputStream', 'input');
  defineStreamAlias(this, 'outputStream', 'output');

  this.allowBlockingCompletions = !!options.allowBlockingCompletions;
  this.useColors = !!options.useColors;
  this._domain = options.domain || domain.create();
  this.useGlobal = !!useGlobal;
  this.ignoreUndefined = !!ignoreUndefined;
  this.replMode = replMode || module.exports.REPL_MODE_SLOPPY;
  this.underscoreAssigned = false;
  this.last = undefined;
  this.underscoreErrAssigned = false;
  this.lastError = undefined;
  this.breakEvalOnSigint = !!options.breakEvalOnSigint;
  this.editorMode = false;
  // The inspector's id of the context, when there is an inspector.
  this[kContextId] = undefined;

  if (this.breakEvalOnSigint && eval_) {
    // Only the default evaluation can be broken off by SIGINT.
    throw new ERR_INVALID_REPL_EVAL_CONFIG();
  }

  if (options[kStandaloneREPL]) {
    // The standalone REPL can be reached from its own input.
    module.exports.repl = this;
  } else if (!addedNewListener) {
    // One listener for all REPLs, which knows their domains.
    process.prependListener('newListener', (event, listener) => {
      if (event === 'uncaughtException' &&
          process.domain &&
          listener.name !== 'domainUncaughtExceptionClear' &&
          domainSet.has(process.domain)) {
        // The listener is refused; the error ends the input's evaluation
        // like any other.
        throw new ERR_INVALID_REPL_INPUT(
          'Listeners for `uncaughtException` cannot be used in the REPL');
      }
    });
    addedNewListener = true;
  }

  domainSet.add(this._domain);

  const savedRegExMatches = ['', '', '', '', '', '', '', '', '', ''];
  const sep = '\u0000\u0000\u0000';
  const regExMatcher = new RegExp(`^${sep}(.*)${sep}(.*)${sep}(.*)${sep}(.*)` +
                                  `${sep}(.*)${sep}(.*)${sep}(.*)${sep}(.*)` +
                                  `${sep}(.*)$`);

  eval_ = eval_ || defaultEval;

  const self = this;

  // While an awaited input runs, keys and a close wait in this queue.
  const pausedBuffer = [];
  let paused = false;
  function pause() {
    paused = true;
  }

  function unpause() {
    if (!paused) return;
    paused = false;
    let entry;
    const tmpCompletionEnabled = self.isCompletionEnabled;
    while ((entry = ArrayPrototypeShift(pausedBuffer)) !== undefined) {
      const { 0: type, 1: payload, 2: isCompletionEnabled } = entry;
      switch (type) {
        case 'key': {
          const { 0: d, 1: key } = payload;
          self.isCompletionEnabled = isCompletionEnabled;
          self[kTtyWrite](d, key);
          break;
        }
        case 'line':
          onLine(payload);
          break;
        case 'close':
          self.emit('exit');
          break;
      }
      if (paused) {
        break;
      }
    }
    self.isCompletionEnabled = tmpCompletionEnabled;
  }

  function defaultEval(code, context, file, cb) {
    let result, script, wrappedErr;
    let err = null;
    let wrappedCmd = false;
    let awaitPromise = false;
    const input = code;

    // An input that starts with a brace is first read as an object literal,
    // unless a semicolon ends it.
    if (RegExpPrototypeExec(/^\s*{/, code) !== null &&
        RegExpPrototypeExec(/;\s*$/, code) === null) {
      code = `(${StringPrototypeTrim(code)})\n`;
      wrappedCmd = true;
    }

    if (experimentalREPLAwait && StringPrototypeIncludes(code, 'await')) {
      if (processTopLevelAwait === undefined) {
        ({ processTopLevelAwait } = require('internal/repl/await'));
      }

      try {
        const potentialWrappedCode = processTopLevelAwait(code);
        if (potentialWrappedCode !== null) {
          code = potentialWrappedCode;
          wrappedCmd = true;
          awaitPromise = true;
        }
      } catch (e) {
        let recoverableError = false;
        if (e.name === 'SyntaxError') {
          // Without its awaits the code tells whether the input is merely
          // unfinished.
          const fallbackCode =
            RegExpPrototypeSymbolReplace(/\bawait\b/g, code, '');
          try {
            vm.createScript(fallbackCode, {
              filename: file,
              displayErrors: true,
              importModuleDynamically: importFromREPL,
            });
          } catch (fallbackError) {
            if (isRecoverableError(fallbackError, fallbackCode)) {
              recoverableError = true;
              err = new Recoverable(e);
            }
          }
        }
        if (!recoverableError) {
          decorateErrorStack(e);
          err = e;
        }
      }
    }

    if (code === '\n')
      return cb(null);

    if (err === null) {
      while (true) {
        try {
          if (self.replMode === module.exports.REPL_MODE_STRICT &&
              RegExpPrototypeExec(/^\s*$/, code) === null) {
            // "void 0" keeps "use strict" itself from being the result of
            // input that has no value of its own.
            code = `'use strict'; void 0;\n${code}`;
          }
          script = vm.createScript(code, {
            filename: file,
            displayErrors: true,
            importModuleDynamically: importFromREPL,
          });
        } catch (e) {
          debug('parse error %j', code, e);
          if (wrappedCmd) {
            // Once more with the input as typed.
            wrappedCmd = false;
            awaitPromise = false;
            code = input;
            wrappedErr = e;
            continue;
          }
          // For a retry the first attempt's error is the telling one.
          const error = wrappedErr || e;
          if (isRecoverableError(error, code))
            err = new Recoverable(error);
          else
            err = error;
        }
        break;
      }
    }

    // RegExp.$1 to $9 carry over from one input to the next.
    RegExpPrototypeExec(regExMatcher,
                        ArrayPrototypeJoin(savedRegExMatches, sep));

    let finished = false;
    function finishExecution(err, result) {
      if (finished) return;
      finished = true;

      for (let idx = 1; idx < savedRegExMatches.length; idx += 1) {
        savedRegExMatches[idx] = RegExp[`$${idx}`];
      }

      cb(err, result);
    }

    if (!err) {
      // Out of raw mode while the code runs, so that Ctrl+C is a signal.
      let previouslyInRawMode;
      if (self.breakEvalOnSigint) {
        // The watchdog is up before raw mode goes, so that no early Ctrl+C
        // ends the process.
        if (!startSigintWatchdog())
          throw new ERR_CANNOT_WATCH_SIGINT();
        previouslyInRawMode = self[kSetRawMode](false);
      }

      try {
        try {
          const scriptOptions = {
            displayErrors: false,
            breakOnSigint: self.breakEvalOnSigint,
          };

          if (self.useGlobal) {
            result = script.runInThisContext(scriptOptions);
          } else {
            result = script.runInContext(context, scriptOptions);
          }
        } finally {
          if (self.breakEvalOnSigint) {
            self[kSetRawMode](previouslyInRawMode);

            // A SIGINT that came after the code finished is the REPL's.
            if (stopSigintWatchdog()) {
              self.emit('SIGINT');
            }
          }
        }
      } catch (e) {
        err = e;

        if (process.domain) {
          debug('not recoverable, send to domain');
          process.domain.emit('error', err);
          process.domain.exit();
          return;
        }
      }

      if (awaitPromise && !err) {
        let sigintListener;
        pause();
        let promise = result;
        if (self.breakEvalOnSigint) {
          const interrupt = new Promise((resolve, reject) => {
            sigintListener = () => {
              const tmp = Error.stackTraceLimit;
              if (isErrorStackTraceLimitWritable()) Error.stackTraceLimit = 0;
              const err = new ERR_SCRIPT_EXECUTION_INTERRUPTED();
              // Stacks are formatted on first use: now, while the limit
              // leaves the frames out.
              void err.stack;
              if (isErrorStackTraceLimitWritable()) Error.stackTraceLimit = tmp;
              reject(err);
            };
            prioritizedSigintQueue.add(sigintListener);
          });
          promise = SafePromiseRace([promise, interrupt]);
        }

        // Named: the stack cut of a replayed input looks for the first
        // nameless frame from the outside.
        (async function awaitResult() {
          try {
            const result = (await promise)?.value;
            finishExecution(null, result);
          } catch (err) {
            if (err && process.domain) {
              debug('not recoverable, send to domain');
              process.domain.emit('error', err);
              process.domain.exit();
              return;
            }
            finishExecution(err);
          } finally {
            prioritizedSigintQueue.delete(sigintListener);
            unpause();
          }
        })();
      }
    }

    if (!awaitPromise || err) {
      finishExecution(err, result);
    }
  }

  self.eval = self._domain.bind(eval_);

  // The user's writer may fail on an error as well; the default one shows it.
  function formatError(e) {
    try {
      return self.writer(e);
    } catch {
      return writer(e);
    }
  }

  self._domain.on('error', function debugDomainError(e) {
    debug('domain error');
    let errStack = '';

    if (typeof e === 'object' && e !== null) {
      overrideStackTrace.set(e, (error, stackFrames) => {
        const frames = typeof stackFrames === 'object' ?
          inputFrames(stackFrames) : stackFrames;
        if (typeof Error.prepareStackTrace === 'function') {
          return Error.prepareStackTrace(error, frames);
        }
        ArrayPrototypeUnshift(frames, error);
        return ArrayPrototypeJoin(frames, '\n    at ');
      });
      decorateErrorStack(e);

      if (e.domainThrown) {
        delete e.domain;
        delete e.domainThrown;
      }

      if (isError(e)) {
        if (e.stack) {
          if (e.name === 'SyntaxError') {
            // Syntax errors show the input and the message, no frames.
            e.stack = RegExpPrototypeSymbolReplace(
              /^\s+at\s.*\n?/gm,
              RegExpPrototypeSymbolReplace(/^REPL\d+:\d+\r?\n/, e.stack, ''),
              '');
            if (isImportStatementError(e.message)) {
              e.message = 'Cannot use import statement inside the Vorn.js ' +
                'REPL, alternatively use dynamic import';
              e.stack = RegExpPrototypeSymbolReplace(
                /SyntaxError:.*\n/,
                e.stack,
                `SyntaxError: ${e.message}\n`);
            }
          } else if (self.replMode === module.exports.REPL_MODE_STRICT) {
            // The prefix that makes the input strict is a line of its own.
            e.stack = RegExpPrototypeSymbolReplace(
              /(REPL\d+:)(\d+)/,
              e.stack,
              (_, pre, line) => pre + (line - 1),
            );
          }
        }
        errStack = formatError(e);

        // A one-line "[Error: ...]" is shown without its brackets.
        if (errStack[0] === '[' && errStack[errStack.length - 1] === ']') {
          errStack = StringPrototypeSlice(errStack, 1, -1);
        }
      }
    }

    if (!self.underscoreErrAssigned) {
      self.lastError = e;
    }

    if (options[kStandaloneREPL] &&
        process.listenerCount('uncaughtException') !== 0) {
      process.nextTick(() => {
        process.emit('uncaughtException', e);
        self.clearBufferedCommand();
        self.lines.level = [];
        self.displayPrompt();
      });
    } else {
      if (errStack === '') {
        errStack = formatError(e);
      }
      const lines = RegExpPrototypeSymbolSplit(/(?<=\n)/, errStack);
      let matched = false;

      errStack = '';
      ArrayPrototypeForEach(lines, (line) => {
        if (!matched &&
            RegExpPrototypeExec(/^\[?([A-Z][a-z0-9_]*)*Error/, line) !== null) {
          errStack += writer.options.breakLength >= line.length ?
            `Uncaught ${line}` :
            `Uncaught:\n${line}`;
          matched = true;
        } else {
          errStack += line;
        }
      });
      if (!matched) {
        const ln = lines.length === 1 ? ' ' : ':\n';
        errStack = `Uncaught${ln}${errStack}`;
      }
      errStack += StringPrototypeEndsWith(errStack, '\n') ? '' : '\n';
      self.output.write(errStack);
      self.clearBufferedCommand();
      self.lines.level = [];
      self.displayPrompt();
    }
  });

  self.clearBufferedCommand();

  function completer(text, cb) {
    FunctionPrototypeCall(complete, self, text, self.editorMode ?
      self.completeOnEditorMode(cb) : cb);
  }

  FunctionPrototypeCall(Interface, this, {
    input: options.input,
    output: options.output,
    completer: options.completer || completer,
    terminal: options.terminal,
    historySize: options.historySize,
    prompt,
  });

  self.resetContext();

  this.commands = { __proto__: null };
  defineDefaultCommands(this);

  self.writer = options.writer || module.exports.writer;

  if (self.writer === writer) {
    writer.options.colors = self.useColors;

    if (options[kStandaloneREPL]) {
      ObjectDefineProperty(inspect, 'replDefaults', {
        __proto__: null,
        get() {
          return writer.options;
        },
        set(options) {
          validateObject(options, 'options');
          return ObjectAssign(writer.options, options);
        },
        enumerable: true,
        configurable: true,
      });
    }
  }

  function _parseREPLKeyword(keyword, rest) {
    const cmd = this.commands[keyword];
    if (cmd) {
      FunctionPrototypeCall(cmd.action, this, rest);
      return true;
    }
    return false;
  }

  self.on('close', function emitExit() {
    if (paused) {
      ArrayPrototypePush(pausedBuffer, ['close']);
      return;
    }
    self.emit('exit');
  });

  let sawSIGINT = false;
  let sawCtrlD = false;
  const prioritizedSigintQueue = new SafeSet();
  self.on('SIGINT', function onSigInt() {
    if (prioritizedSigintQueue.size > 0) {
      for (const task of prioritizedSigintQueue) {
        task();
      }
      return;
    }

    const empty = self.line.length === 0;
    self.clearLine();
    _turnOffEditorMode(self);

    const cmd = self[kBufferedCommandSymbol];
    if (!(cmd && cmd.length > 0) && empty) {
      if (sawSIGINT) {
        self.close();
        sawSIGINT = false;
        return;
      }
      self.output.write(
        '(To exit, press Ctrl+C again or Ctrl+D or type .exit)\n',
      );
      sawSIGINT = true;
    } else {
      sawSIGINT = false;
    }

    self.clearBufferedCommand();
    self.lines.level = [];
    self.displayPrompt();
  });

  function onLine(cmd) {
    debug('line %j', cmd);
    // Nothing runs after ".exit", not even the rest of a pasted or piped
    // chunk.
    if (self[kClosingSymbol]) return;
    cmd = cmd || '';
    // Lines read from a stream while an awaited input runs wait for it, so
    // that piped input runs in order.
    if (paused) {
      ArrayPrototypePush(pausedBuffer, ['line', cmd]);
      return;
    }
    sawSIGINT = false;

    if (self.editorMode) {
      self[kBufferedCommandSymbol] += cmd + '\n';

      // Typed lines keep the indentation of the one before.
      const matches = self[kSawKeyPress] ?
        RegExpPrototypeExec(/^\s+/, cmd) : null;
      if (matches) {
        const prefix = matches[0];
        self.write(prefix);
        self.line = prefix;
        self.cursor = prefix.length;
      }
      logInputLine(self, cmd);
      return;
    }

    const trimmedCmd = StringPrototypeTrim(cmd);

    // A leading "." starts a command, unless the line reads as a number or
    // starts with "..".
    if (trimmedCmd) {
      if (StringPrototypeCharAt(trimmedCmd, 0) === '.' &&
          StringPrototypeCharAt(trimmedCmd, 1) !== '.' &&
          NumberIsNaN(NumberParseFloat(trimmedCmd))) {
        const matches = RegExpPrototypeExec(/^\.([^\s]+)\s*(.*)$/, trimmedCmd);
        const keyword = matches && matches[1];
        const rest = matches && matches[2];
        if (FunctionPrototypeCall(_parseREPLKeyword, self, keyword, rest) ===
          true) {
          return;
        }
        if (!self[kBufferedCommandSymbol]) {
          self.output.write('Invalid REPL keyword\n');
          finish(null);
          return;
        }
      }
    }

    const evalCmd = self[kBufferedCommandSymbol] + cmd + '\n';

    debug('eval %j', evalCmd);
    self.eval(evalCmd, self.context, getREPLResourceName(), finish);

    function finish(e, ret) {
      debug('finish', e, ret);
      logInputLine(self, cmd);

      if (e && !self[kBufferedCommandSymbol] &&
          StringPrototypeStartsWith(StringPrototypeTrim(cmd),
                                    `${kPackageManagerCommand} `)) {
        self.output.write(`${kPackageManagerCommand} is run from your ` +
                          'shell, not from the Vorn.js REPL.\n' +
                          '(Press Ctrl+D to exit.)\n');
        self.displayPrompt();
        return;
      }

      if (e) {
        if (e instanceof Recoverable && !sawCtrlD) {
          // More lines may finish it: keep it and ask for the next.
          self[kBufferedCommandSymbol] += cmd + '\n';
          self.displayPrompt();
          return;
        }
        self._domain.emit('error', e.err || e);
      }

      self.clearBufferedCommand();
      sawCtrlD = false;

      // An unknown command finishes without a result to print.
      if (!e &&
          arguments.length === 2 &&
          (!self.ignoreUndefined || ret !== undefined)) {
        let text;
        try {
          text = self.writer(ret);
        } catch (writerError) {
          // A failing writer is reported like a failing input.
          self._domain.emit('error', writerError);
          return;
        }
        if (!self.underscoreAssigned) {
          self.last = ret;
        }
        self.output.write(text + '\n');
      }

      // The error handler has shown the prompt already.
      if (!e) {
        self.displayPrompt();
      }
    }
  }
  self.on('line', onLine);

  self.on('SIGCONT', function onSigCont() {
    if (self.editorMode) {
      self.output.write(`${self._initialPrompt}.editor\n`);
      self.output.write(
        '// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)\n');
      self.output.write(`${self[kBufferedCommandSymbol]}\n`);
      self.prompt(true);
    } else {
      self.displayPrompt(true);
    }
  });

  const { reverseSearch } = setupReverseSearch(this);

  const {
    clearPreview,
    showPreview,
  } = setupPreview(
    this,
    kContextId,
    kBufferedCommandSymbol,
    preview,
  );

  // Key handling of editor mode and of paused input, around readline's.
  const ttyWrite = FunctionPrototypeBind(self[kTtyWrite], self);
  self[kTtyWrite] = (d, key) => {
    key = key || {};
    if (paused && !(self.breakEvalOnSigint && key.ctrl && key.name === 'c')) {
      ArrayPrototypePush(pausedBuffer,
                         ['key', [d, key], self.isCompletionEnabled]);
      return;
    }
    if (!self.editorMode || !self.terminal) {
      if (key.ctrl && key.name === 'd' &&
          self.cursor === 0 && self.line.length === 0) {
        self.clearLine();
      }
      clearPreview(key);
      if (!reverseSearch(d, key)) {
        ttyWrite(d, key);
        if (key.name !== 'escape') {
          showPreview();
        }
      }
      return;
    }

    if (key.ctrl && !key.shift) {
      switch (key.name) {
        case 'd': // Submits the buffer.
          _turnOffEditorMode(self);
          sawCtrlD = true;
          ttyWrite(d, { name: 'return' });
          break;
        case 'n': // No history in editor mode.
        case 'p':
          break;
        default:
          ttyWrite(d, key);
      }
    } else {
      switch (key.name) {
        case 'up':
        case 'down':
          break;
        case 'tab':
          // No listing on a second tab.
          self[kPreviousKey] = null;
          ttyWrite(d, key);
          break;
        default:
          ttyWrite(d, key);
      }
    }
  };

  self.displayPrompt();
}
ObjectSetPrototypeOf(REPLServer.prototype, Interface.prototype);
ObjectSetPrototypeOf(REPLServer, Interface);

function start(prompt, source, eval_, useGlobal, ignoreUndefined, replMode) {
  return new REPLServer(
    prompt, source, eval_, useGlobal, ignoreUndefined, replMode);
}

REPLServer.prototype.setupHistory = function setupHistory(historyFile, cb) {
  // Checked now: a wrong one would only fail once the file was read.
  if (historyFile !== undefined && historyFile !== null)
    validateString(historyFile, 'historyFile');
  validateFunction(cb, 'callback');
  history(this, historyFile, cb);
};

REPLServer.prototype.clearBufferedCommand = function clearBufferedCommand() {
  this[kBufferedCommandSymbol] = '';
};

REPLServer.prototype.close = function close() {
  if (this.terminal && this._flushing && !this._closingOnFlush) {
    this._closingOnFlush = true;
    this.once('flushHistory', () =>
      ReflectApply(Interface.prototype.close, this, []),
    );

    return;
  }
  process.nextTick(() =>
    ReflectApply(Interface.prototype.close, this, []),
  );
};

REPLServer.prototype.createContext = function() {
  let context;
  if (this.useGlobal) {
    context = globalThis;
  } else {
    sendInspectorCommand((session) => {
      session.post('Runtime.enable');
      session.once('Runtime.executionContextCreated', ({ params }) => {
        this[kContextId] = params.context.id;
      });
      context = vm.createContext();
      session.post('Runtime.disable');
    }, () => {
      context = vm.createContext();
    });
    ArrayPrototypeForEach(ObjectGetOwnPropertyNames(globalThis), (name) => {
      // The runtime's own globals; the language's are there already.
      if (!getGlobalBuiltins().has(name)) {
        ObjectDefineProperty(context, name,
                             {
                               __proto__: null,
                               ...ObjectGetOwnPropertyDescriptor(globalThis, name),
                             });
      }
    });
    context.global = context;
    const _console = new Console(this.output);
    ObjectDefineProperty(context, 'console', {
      __proto__: null,
      configurable: true,
      writable: true,
      value: _console,
    });
  }

  const replModule = new CJSModule('<repl>');
  replModule.paths = CJSModule._resolveLookupPaths('<repl>', parentModule);

  ObjectDefineProperty(context, 'module', {
    __proto__: null,
    configurable: true,
    writable: true,
    value: replModule,
  });
  ObjectDefineProperty(context, 'require', {
    __proto__: null,
    configurable: true,
    writable: true,
    value: makeRequireFunction(replModule),
  });

  addBuiltinLibsToObject(context, '<REPL>');

  return context;
};

// `_` and `_error` follow the results until the user assigns them; the first
// assignment says so.
function defineResultAccessor(repl, name, valueKey, assignedKey) {
  ObjectDefineProperty(repl.context, name, {
    __proto__: null,
    configurable: true,
    get: () => repl[valueKey],
    set: (value) => {
      repl[valueKey] = value;
      if (!repl[assignedKey]) {
        repl[assignedKey] = true;
        repl.output.write(`Expression assignment to ${name} now disabled.\n`);
      }
    },
  });
}

REPLServer.prototype.resetContext = function() {
  this.context = this.createContext();
  this.underscoreAssigned = false;
  this.underscoreErrAssigned = false;
  this.lines = [];
  this.lines.level = [];

  defineResultAccessor(this, '_', 'last', 'underscoreAssigned');
  defineResultAccessor(this, '_error', 'lastError', 'underscoreErrAssigned');

  this.emit('reset', this.context);
};

REPLServer.prototype.displayPrompt = function(preserveCursor) {
  let prompt = this._initialPrompt;
  if (this[kBufferedCommandSymbol].length) {
    prompt = '...';
    const len = this.lines.level.length ? this.lines.level.length - 1 : 0;
    const levelInd = StringPrototypeRepeat('..', len);
    prompt += levelInd + ' ';
  }

  FunctionPrototypeCall(Interface.prototype.setPrompt, this, prompt);
  this.prompt(preserveCursor);
};

REPLServer.prototype.setPrompt = function setPrompt(prompt) {
  this._initialPrompt = prompt;
  FunctionPrototypeCall(Interface.prototype.setPrompt, this, prompt);
};

function frameFunctionName(frame) {
  try {
    return frame.getFunctionName();
  } catch {
    return undefined;
  }
}

function frameFileName(frame) {
  try {
    return `${frame.getFileName()}`;
  } catch {
    return '';
  }
}

// The frames of an error of the input (innermost first) that concern the
// user: not the runtime's helpers that made the error, and nothing from the
// input's own top level outwards.
function inputFrames(frames) {
  let start = 0;
  for (let i = 0; i < frames.length; i++) {
    const name = frameFunctionName(frames[i]);
    if (typeof name === 'string' &&
        StringPrototypeStartsWith(name, '__vorn_internal_')) {
      start = i + 1;
    }
  }
  // The input's top level is a nameless frame of an input's script; the
  // callbacks that delivered the input may be nameless as well.
  let end = frames.length;
  let firstNameless = -1;
  for (let i = frames.length - 1; i >= start; i--) {
    if (frameFunctionName(frames[i]) !== null) continue;
    if (firstNameless === -1) firstNameless = i;
    if (RegExpPrototypeExec(/^REPL\d+$/, frameFileName(frames[i])) !== null) {
      end = i;
      break;
    }
  }
  if (end === frames.length && firstNameless !== -1) end = firstNameless;
  // Errors of the runtime are captured with room for the frames cut here.
  const limit = Error.stackTraceLimit;
  if (typeof limit === 'number' && limit >= 0 && end - start > limit)
    end = start + limit;
  return ArrayPrototypeSlice(frames, start, end);
}

// The engine's words for a static import in a script.
function isImportStatementError(message) {
  return StringPrototypeIncludes(message,
                                 'Cannot use import statement outside a module') ||
    StringPrototypeIncludes(message,
                            'import declarations may only appear at top level');
}

const importRE = /\bimport\s*\(\s*['"`](([\w@./:-]+\/)?(?:[\w@./:-]*))(?![^'"`])$/;
const requireRE = /\brequire\s*\(\s*['"`](([\w@./:-]+\/)?(?:[\w@./:-]*))(?![^'"`])$/;
const fsAutoCompleteRE = /fs(?:\.promises)?\.\s*[a-z][a-zA-Z]+\(\s*["'](.*)/;
const simpleExpressionRE =
  /(?:[\w$'"`[{(](?:\w|\$|['"`\]})])*\??\.)*[a-zA-Z_$](?:\w|\$)*\??\.?$/;
const versionedFileNamesRe = /-\d+\.\d+/;

function isIdentifier(str) {
  if (str === '') {
    return false;
  }
  const { isIdentifierStart, isIdentifierChar } = lazyAcorn();
  const first = StringPrototypeCodePointAt(str, 0);
  if (!isIdentifierStart(first)) {
    return false;
  }
  const firstLen = first > 0xffff ? 2 : 1;
  for (let i = firstLen; i < str.length; i += 1) {
    const cp = StringPrototypeCodePointAt(str, i);
    if (!isIdentifierChar(cp)) {
      return false;
    }
    if (cp > 0xffff) {
      i += 1;
    }
  }
  return true;
}

function isNotLegacyObjectPrototypeMethod(str) {
  return isIdentifier(str) &&
    str !== '__defineGetter__' &&
    str !== '__defineSetter__' &&
    str !== '__lookupGetter__' &&
    str !== '__lookupSetter__';
}

function filteredOwnPropertyNames(obj) {
  if (!obj) return [];
  // Object.prototype is told by its constructor's prototype chain ending
  // in it; its legacy accessor helpers are left out.
  let isObjectPrototype = false;
  if (ObjectGetPrototypeOf(obj) === null) {
    const ctorDescriptor = ObjectGetOwnPropertyDescriptor(obj, 'constructor');
    if (ctorDescriptor && ctorDescriptor.value) {
      const ctorProto = ObjectGetPrototypeOf(ctorDescriptor.value);
      isObjectPrototype = ctorProto && ObjectGetPrototypeOf(ctorProto) === obj;
    }
  }
  const names = ObjectGetOwnPropertyNames(obj);
  return ArrayPrototypeFilter(
    names,
    isObjectPrototype ? isNotLegacyObjectPrototypeMethod : isIdentifier);
}

function getGlobalLexicalScopeNames(contextId) {
  return sendInspectorCommand((session) => {
    let names = [];
    session.post('Runtime.globalLexicalScopeNames', {
      executionContextId: contextId,
    }, (error, result) => {
      if (!error) names = result.names;
    });
    return names;
  }, () => []);
}

REPLServer.prototype.complete = function() {
  ReflectApply(this.completer, this, arguments);
};

function gracefulReaddir(...args) {
  try {
    return ReflectApply(fs.readdirSync, null, args);
  } catch {
    // An unreadable directory offers nothing.
  }
}

function completeFSFunctions(match) {
  let baseName = '';
  let filePath = match[1];
  let fileList = gracefulReaddir(filePath, { withFileTypes: true });

  if (!fileList) {
    baseName = path.basename(filePath);
    filePath = path.dirname(filePath);
    fileList = gracefulReaddir(filePath, { withFileTypes: true }) || [];
  }

  const completions = ArrayPrototypeMap(
    ArrayPrototypeFilter(
      fileList,
      (dirent) => StringPrototypeStartsWith(dirent.name, baseName),
    ),
    (d) => d.name,
  );

  return [[completions], baseName];
}

// Candidates of a `require(` or `import(` path: files and directories of the
// search directories, then the builtin modules.
function completeModulePath(match, isImport, allowBlocking) {
  const completionGroups = [];
  const completeOn = match[1];
  const subdir = match[2] || '';
  const extensions = isImport ?
    ObjectKeys(getImportExtensions()) :
    ObjectKeys(CJSModule._extensions);
  const indexes = ArrayPrototypeMap(extensions,
                                    (extension) => `index${extension}`);
  ArrayPrototypePush(indexes, 'package.json', 'index');

  const group = [];
  let paths = [];

  if (allowBlocking) {
    if (completeOn === '.') {
      ArrayPrototypePush(completionGroups, ['./', '../']);
    } else if (completeOn === '..') {
      ArrayPrototypePush(completionGroups, ['../']);
    } else if (RegExpPrototypeExec(/^\.\.?\//, completeOn) !== null) {
      paths = [process.cwd()];
    } else {
      paths = isImport ?
        ArrayPrototypeSlice(module.paths) :
        [...module.paths, ...CJSModule.globalPaths];
    }
  }

  ArrayPrototypeForEach(paths, (dir) => {
    dir = path.resolve(dir, subdir);
    const dirents = gracefulReaddir(dir, { withFileTypes: true }) || [];
    ArrayPrototypeForEach(dirents, (dirent) => {
      if (RegExpPrototypeExec(versionedFileNamesRe, dirent.name) !== null ||
          dirent.name === kPackageManagerCache) {
        // Versioned copies and the package cache are no modules to offer.
        return;
      }
      const extension = path.extname(dirent.name);
      const base = StringPrototypeSlice(dirent.name, 0, -extension.length);
      if (!dirent.isDirectory()) {
        if (ArrayPrototypeIncludes(extensions, extension) &&
            (!subdir || base !== 'index')) {
          ArrayPrototypePush(group, `${subdir}${isImport ?
            dirent.name : base}`);
        }
        return;
      }
      ArrayPrototypePush(group, `${subdir}${dirent.name}/`);
      // A bare directory name imports only at the top of a package folder.
      if (isImport &&
          (subdir || !StringPrototypeEndsWith(dir, 'vorn_modules'))) {
        return;
      }
      const absolute = path.resolve(dir, dirent.name);
      const subfiles = gracefulReaddir(absolute) || [];
      if (ArrayPrototypeSome(subfiles,
                             (subfile) =>
                               ArrayPrototypeIncludes(indexes, subfile))) {
        ArrayPrototypePush(group, `${subdir}${dirent.name}`);
      }
    });
  });
  if (group.length) {
    ArrayPrototypePush(completionGroups, group);
  }

  ArrayPrototypePush(completionGroups, _builtinLibs, vornSchemeBuiltinLibs);
  return { completionGroups, completeOn };
}

function getImportExtensions() {
  const { getOptionValue } = require('internal/options');
  return getOptionValue('--experimental-specifier-resolution') === 'vorn' ?
    legacyExtensionFormatMap : extensionFormatMap;
}

// Completions of the text before the cursor, as [candidates, completed
// word]. Member completion evaluates the object part, getters included.
// Whether the end of `line` is text of a string or template literal, not
// code. `${` of a template opens code again until its closing brace.
function endsInsideString(line) {
  let quote = null;
  let depth = 0;
  const substitutions = [];
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quote !== null) {
      if (ch === '\\') {
        i++;
      } else if (ch === quote) {
        quote = null;
      } else if (quote === '`' && ch === '$' && line[i + 1] === '{') {
        ArrayPrototypePush(substitutions, depth);
        quote = null;
        i++;
      }
    } else if (ch === '"' || ch === "'" || ch === '`') {
      quote = ch;
    } else if (ch === '{') {
      depth++;
    } else if (ch === '}') {
      if (substitutions.length !== 0 &&
          substitutions[substitutions.length - 1] === depth) {
        ArrayPrototypePop(substitutions);
        quote = '`';
      } else {
        depth--;
      }
    } else if (ch === '/' && line[i + 1] === '/') {
      return false;
    }
  }
  return quote !== null;
}

function complete(line, callback) {
  let completionGroups = [];
  let completeOn, group;

  line = StringPrototypeTrimStart(line);

  let filter = '';

  let match;
  if ((match = RegExpPrototypeExec(/^\s*\.(\w*)$/, line)) !== null) {
    ArrayPrototypePush(completionGroups, ObjectKeys(this.commands));
    completeOn = match[1];
    if (completeOn.length) {
      filter = completeOn;
    }
  } else if ((match = RegExpPrototypeExec(requireRE, line)) !== null) {
    ({ completionGroups, completeOn } =
      completeModulePath(match, false, this.allowBlockingCompletions));
    filter = completeOn;
  } else if ((match = RegExpPrototypeExec(importRE, line)) !== null) {
    ({ completionGroups, completeOn } =
      completeModulePath(match, true, this.allowBlockingCompletions));
    filter = completeOn;
  } else if ((match = RegExpPrototypeExec(fsAutoCompleteRE, line)) !== null &&
             this.allowBlockingCompletions) {
    ({ 0: completionGroups, 1: completeOn } = completeFSFunctions(match));
  // Names and members: only a chain of names is evaluated, never a call,
  // and none is offered for the text of a string.
  } else if (endsInsideString(line)) {
    // Nothing to offer.
  } else if (line.length === 0 ||
             RegExpPrototypeExec(/\w|\.|\$/, line[line.length - 1]) !== null) {
    const { 0: match } = RegExpPrototypeExec(simpleExpressionRE, line) || [''];
    if (line.length !== 0 && !match) {
      completionGroupsLoaded();
      return;
    }
    let expr = '';
    completeOn = match;
    if (StringPrototypeEndsWith(line, '.')) {
      expr = StringPrototypeSlice(match, 0, -1);
    } else if (line.length !== 0) {
      const bits = StringPrototypeSplit(match, '.');
      filter = ArrayPrototypePop(bits);
      expr = ArrayPrototypeJoin(bits, '.');
    }

    if (!expr) {
      ArrayPrototypePush(completionGroups,
                         getGlobalLexicalScopeNames(this[kContextId]));
      let contextProto = this.context;
      while ((contextProto = ObjectGetPrototypeOf(contextProto)) !== null) {
        ArrayPrototypePush(completionGroups,
                           filteredOwnPropertyNames(contextProto));
      }
      const contextOwnNames = filteredOwnPropertyNames(this.context);
      if (!this.useGlobal) {
        // A vm context holds the language's globals out of sight.
        ArrayPrototypePush(contextOwnNames, ...getGlobalBuiltins());
      }
      ArrayPrototypePush(completionGroups, contextOwnNames);
      if (filter !== '') addCommonWords(completionGroups);
      completionGroupsLoaded();
      return;
    }

    let chaining = '.';
    if (StringPrototypeEndsWith(expr, '?')) {
      expr = StringPrototypeSlice(expr, 0, -1);
      chaining = '?.';
    }

    const memberGroups = [];
    const evalExpr = `try { ${expr} } catch {}`;
    this.eval(evalExpr, this.context, getREPLResourceName(), (e, obj) => {
      try {
        let p;
        if ((typeof obj === 'object' && obj !== null) ||
            typeof obj === 'function') {
          ArrayPrototypePush(memberGroups, filteredOwnPropertyNames(obj));
          p = ObjectGetPrototypeOf(obj);
        } else {
          p = obj.constructor ? obj.constructor.prototype : null;
        }
        // A bounded walk: prototype chains can be made endless by proxies.
        let sentinel = 5;
        while (p !== null && sentinel-- !== 0) {
          ArrayPrototypePush(memberGroups, filteredOwnPropertyNames(p));
          p = ObjectGetPrototypeOf(p);
        }
      } catch {
        // An object that refuses to list its names offers none.
      }

      if (memberGroups.length) {
        expr += chaining;
        ArrayPrototypeForEach(memberGroups, (group) => {
          ArrayPrototypePush(completionGroups,
                             ArrayPrototypeMap(group,
                                               (member) => `${expr}${member}`));
        });
        if (filter) {
          filter = `${expr}${filter}`;
        }
      }

      completionGroupsLoaded();
    });
    return;
  }

  return completionGroupsLoaded();

  function completionGroupsLoaded() {
    if (completionGroups.length && filter) {
      const newCompletionGroups = [];
      const lowerCaseFilter = StringPrototypeToLocaleLowerCase(filter);
      ArrayPrototypeForEach(completionGroups, (group) => {
        const filteredGroup = ArrayPrototypeFilter(group, (str) => {
          return StringPrototypeStartsWith(
            StringPrototypeToLocaleLowerCase(str),
            lowerCaseFilter,
          );
        });
        if (filteredGroup.length) {
          ArrayPrototypePush(newCompletionGroups, filteredGroup);
        }
      });
      completionGroups = newCompletionGroups;
    }

    const completions = [];
    const uniqueSet = new SafeSet();
    uniqueSet.add('');
    // The closest group ends up last, next to the prompt; each group reads
    // ascending and a duplicate keeps its closest place.
    ArrayPrototypeForEach(completionGroups, (group) => {
      ArrayPrototypeSort(group, (a, b) => (b > a ? 1 : -1));
      const setSize = uniqueSet.size;
      ArrayPrototypeForEach(group, (entry) => {
        if (!uniqueSet.has(entry)) {
          ArrayPrototypeUnshift(completions, entry);
          uniqueSet.add(entry);
        }
      });
      if (uniqueSet.size !== setSize) {
        ArrayPrototypeUnshift(completions, '');
      }
    });

    if (completions[0] === '') {
      ArrayPrototypeShift(completions);
    }

    callback(null, [completions, completeOn]);
  }
}

REPLServer.prototype.completeOnEditorMode = (callback) => (err, results) => {
  if (err) return callback(err);

  const { 0: completions, 1: completeOn = '' } = results;
  let result = ArrayPrototypeFilter(completions, Boolean);

  if (completeOn && result.length !== 0) {
    result = [commonPrefix(result)];
  }

  callback(null, [result, completeOn]);
};

REPLServer.prototype.defineCommand = function(keyword, cmd) {
  if (typeof cmd === 'function') {
    cmd = { action: cmd };
  } else {
    validateFunction(cmd?.action, 'cmd.action');
  }
  this.commands[keyword] = cmd;
};

// Logs an input line indented by its nesting and keeps the open levels:
// "{" and "(" open, "}" and ")" close the innermost levels first.
function logInputLine(repl, cmd) {
  const { lines } = repl;
  if (!cmd) {
    ArrayPrototypePush(lines, '');
    lines.level = [];
    return;
  }
  const indent = lines.level.length ? lines.level.length - 1 : 0;
  ArrayPrototypePush(lines, StringPrototypeRepeat('  ', indent) + cmd);

  let depth = 0;
  for (let i = 0; i < cmd.length; i++) {
    const ch = cmd[i];
    if (ch === '{' || ch === '(') depth++;
    else if (ch === '}' || ch === ')') depth--;
  }
  if (depth > 0) {
    ArrayPrototypePush(lines.level, { line: lines.length - 1, depth });
    return;
  }
  while (depth < 0 && lines.level.length > 0) {
    const innermost = ArrayPrototypePop(lines.level);
    depth += innermost.depth;
    if (depth > 0) {
      // Partly closed: it stays open with what is left.
      innermost.depth = depth;
      ArrayPrototypePush(lines.level, innermost);
    }
  }
}

function addCommonWords(completionGroups) {
  ArrayPrototypePush(completionGroups, [
    'async', 'await', 'break', 'case', 'catch', 'const', 'continue',
    'debugger', 'default', 'delete', 'do', 'else', 'export', 'false',
    'finally', 'for', 'function', 'if', 'import', 'in', 'instanceof', 'let',
    'new', 'null', 'return', 'switch', 'this', 'throw', 'true', 'try',
    'typeof', 'var', 'void', 'while', 'with', 'yield',
  ]);
}

function _turnOffEditorMode(repl) {
  repl.editorMode = false;
  repl.setPrompt(repl._initialPrompt);
}

function defineDefaultCommands(repl) {
  repl.defineCommand('break', {
    help: 'Sometimes you get stuck, this gets you out',
    action: function() {
      this.clearBufferedCommand();
      this.displayPrompt();
    },
  });

  let clearMessage;
  if (repl.useGlobal) {
    clearMessage = 'Alias for .break';
  } else {
    clearMessage = 'Break, and also clear the local context';
  }
  repl.defineCommand('clear', {
    help: clearMessage,
    action: function() {
      this.clearBufferedCommand();
      if (!this.useGlobal) {
        this.output.write('Clearing context...\n');
        this.resetContext();
      }
      this.displayPrompt();
    },
  });

  repl.defineCommand('exit', {
    help: 'Exit the REPL',
    action: function() {
      this[kClosingSymbol] = true;
      this.close();
    },
  });

  repl.defineCommand('help', {
    help: 'Print this help message',
    action: function() {
      const names = ArrayPrototypeSort(ObjectKeys(this.commands));
      const longestNameLength = MathMaxApply(
        ArrayPrototypeMap(names, (name) => name.length),
      );
      ArrayPrototypeForEach(names, (name) => {
        const cmd = this.commands[name];
        const spaces =
          StringPrototypeRepeat(' ', longestNameLength - name.length + 3);
        const line = `.${name}${cmd.help ? spaces + cmd.help : ''}\n`;
        this.output.write(line);
      });
      this.output.write('\nPress Ctrl+C to abort current expression, ' +
        'Ctrl+D to exit the REPL\n');
      this.displayPrompt();
    },
  });

  repl.defineCommand('save', {
    help: 'Save all evaluated commands in this REPL session to a file',
    action: function(file) {
      try {
        fs.writeFileSync(file, ArrayPrototypeJoin(this.lines, '\n'));
        this.output.write(`Session saved to: ${file}\n`);
      } catch {
        this.output.write(`Failed to save: ${file}\n`);
      }
      this.displayPrompt();
    },
  });

  repl.defineCommand('load', {
    help: 'Load JS from a file into the REPL session',
    action: function(file) {
      try {
        const stats = fs.statSync(file);
        if (stats && stats.isFile()) {
          _turnOnEditorMode(this);
          const data = fs.readFileSync(file, 'utf8');
          this.write(data);
          _turnOffEditorMode(this);
          // Evaluating the loaded text shows the next prompt.
          this.write('\n');
          return;
        }
        this.output.write(
          `Failed to load: ${file} is not a valid file\n`,
        );
      } catch {
        this.output.write(`Failed to load: ${file}\n`);
      }
      this.displayPrompt();
    },
  });
  if (repl.terminal) {
    repl.defineCommand('editor', {
      help: 'Enter editor mode',
      action() {
        _turnOnEditorMode(this);
        this.output.write(
          '// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)\n');
      },
    });
  }
}

function _turnOnEditorMode(repl) {
  repl.editorMode = true;
  FunctionPrototypeCall(Interface.prototype.setPrompt, repl, '');
}

module.exports = {
  start,
  writer,
  REPLServer,
  REPL_MODE_SLOPPY: Symbol('repl-sloppy'),
  REPL_MODE_STRICT: Symbol('repl-strict'),
  Recoverable,
};

ObjectDefineProperty(module.exports, 'builtinModules', {
  __proto__: null,
  get: () => _builtinLibs,
  set: (val) => _builtinLibs = val,
  enumerable: true,
  configurable: true,
});

ObjectDefineProperty(module.exports, '_builtinLibs', {
  __proto__: null,
  get: pendingDeprecation ? deprecate(
    () => _builtinLibs,
    'repl._builtinLibs is deprecated. Check module.builtinModules instead',
    'DEP0142',
  ) : () => _builtinLibs,
  set: pendingDeprecation ? deprecate(
    (val) => _builtinLibs = val,
    'repl._builtinLibs is deprecated. Check module.builtinModules instead',
    'DEP0142',
  ) : (val) => _builtinLibs = val,
  enumerable: false,
  configurable: true,
});
