'use strict';

// `vorn inspect`: starts the program under --inspect-brk (or attaches to a
// running debugging server), connects as a front end and hands the
// terminal to the debugger REPL.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePop,
  ArrayPrototypePushApply,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  FunctionPrototypeBind,
  Number,
  Promise,
  PromisePrototypeThen,
  PromiseResolve,
  Proxy,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolSplit,
  StringPrototypeEndsWith,
  StringPrototypeSplit,
} = primordials;

const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const net = require('net');
const { setTimeout: pSetTimeout } = require('timers/promises');
const {
  ERR_DEBUGGER_STARTUP_ERROR,
} = require('internal/errors').codes;

const InspectClient = require('internal/debugger/inspect_client');
const createRepl = require('internal/debugger/inspect_repl');

const debuglog = require('internal/util/debuglog').debuglog('inspect');

const kConnectAttempts = 5;
const kConnectRetryDelay = 1000;
const kPortCheckInterval = 150;
const kPortFreeTimeout = 3000;
const kDisconnectHint = 'Waiting for the debugger to disconnect...\n';

// Resolves once nothing accepts connections on host:port any more.
async function portIsFree(host, port, timeout = kPortFreeTimeout) {
  if (port === 0) return;
  const deadline = Date.now() + timeout;
  for (;;) {
    const free = await new Promise((resolve) => {
      const socket = net.connect(port, host);
      socket.on('connect', () => {
        socket.destroy();
        resolve(false);
      });
      socket.on('error', (err) => {
        socket.destroy();
        resolve(err.code === 'ECONNREFUSED');
      });
    });
    if (free) return;
    if (Date.now() >= deadline) {
      throw new ERR_DEBUGGER_STARTUP_ERROR(
        `Timeout (${timeout}) waiting for ${host}:${port} to be free`);
    }
    await pSetTimeout(kPortCheckInterval);
  }
}

// Starts the script under --inspect-brk; resolves with the child and the
// address its debugging server announced.
async function runScript(script, scriptArgs, inspectHost, inspectPort,
                         childPrint) {
  await portIsFree(inspectHost, inspectPort);
  const args = [`--inspect-brk=${inspectPort}`, script, ...scriptArgs];
  const child = spawn(process.execPath, args);
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (text) => childPrint(text, 'stdout'));
  child.stderr.on('data', (text) => childPrint(text, 'stderr'));

  let output = '';
  return new Promise((resolve, reject) => {
    function waitForListenHint(text) {
      output += text;
      const match = RegExpPrototypeExec(
        /Debugger listening on ws:\/\/\[?(.+?)\]?:(\d+)\//, output);
      if (match !== null) {
        child.stderr.removeListener('data', waitForListenHint);
        child.removeListener('exit', onEarlyExit);
        resolve([child, Number(match[2]), match[1]]);
      }
    }
    // A program that ends before its server starts must not leave the
    // debugger waiting for it.
    function onEarlyExit(code, signal) {
      child.stderr.removeListener('data', waitForListenHint);
      reject(new ERR_DEBUGGER_STARTUP_ERROR(
        `The program ended before its debugger started (${
          signal !== null ? `signal ${signal}` : `exit code ${code}`})`));
    }
    child.stderr.on('data', waitForListenHint);
    child.once('exit', onEarlyExit);
  });
}

// Any property that is not an emitter member sends that command of the
// domain.
function createAgentProxy(domain, client) {
  const agent = new EventEmitter();
  agent.then = undefined;
  return new Proxy(agent, {
    __proto__: null,
    get(target, name) {
      if (name in target) return target[name];
      return function callVirtualMethod(params) {
        return client.callMethod(`${domain}.${name}`, params);
      };
    },
  });
}

class VornInspector {
  #stdioBuffers = { stdout: '', stderr: '' };
  #heldLines = null;

  constructor(options, stdin, stdout) {
    this.options = options;
    this.stdin = stdin;
    this.stdout = stdout;

    this.paused = true;
    this.child = null;

    if (options.script) {
      this._runScript = FunctionPrototypeBind(
        runScript, null,
        options.script,
        options.scriptArgs,
        options.host,
        options.port,
        FunctionPrototypeBind(this.childPrint, this));
    } else {
      this._runScript =
        () => PromiseResolve([null, options.port, options.host]);
    }

    this.client = new InspectClient();

    this.domainNames = ['Debugger', 'HeapProfiler', 'Profiler', 'Runtime'];
    ArrayPrototypeForEach(this.domainNames, (domain) => {
      this[domain] = createAgentProxy(domain, this.client);
    });
    this.handleDebugEvent = (fullName, params) => {
      const { 0: domain, 1: name } = StringPrototypeSplit(fullName, '.');
      if (domain in this) {
        this[domain].emit(name, params);
      }
    };
    this.client.on('debugEvent', this.handleDebugEvent);
    const startRepl = createRepl(this);

    // Whatever ends the debugger ends the program it started.
    process.on('exit', () => this.killChild());
    const exitCodeZero = () => process.exit(0);
    process.once('SIGTERM', exitCodeZero);
    process.once('SIGHUP', exitCodeZero);

    PromisePrototypeThen((async () => {
      await this.run();
      const repl = await startRepl();
      this.repl = repl;
      this.repl.on('exit', exitCodeZero);
      this.paused = false;
    })(), undefined, (error) => process.nextTick(() => { throw error; }));
  }

  suspendReplWhile(fn) {
    if (this.repl) {
      this.repl.pause();
    }
    this.stdin.pause();
    this.paused = true;
    return PromisePrototypeThen((async () => {
      await fn();
      this.paused = false;
      if (this.repl) {
        this.repl.resume();
        this.repl.displayPrompt();
      }
    })(), undefined, (error) => process.nextTick(() => { throw error; }));
  }

  killChild() {
    this.client.reset();
    if (this.child) {
      this.child.kill();
      this.child = null;
    }
  }

  async run() {
    this.killChild();

    const { 0: child, 1: port, 2: host } = await this._runScript();
    this.child = child;

    // The child's lines wait while the dots are written on their line.
    this.#heldLines = [];
    this.print(`connecting to ${host}:${port} ..`, false);
    try {
      for (let attempt = 0; attempt < kConnectAttempts; attempt++) {
        debuglog('connection attempt #%d', attempt);
        this.stdout.write('.');
        try {
          await this.client.connect(port, host);
          debuglog('connection established');
          this.stdout.write(' ok\n');
          return;
        } catch (error) {
          debuglog('connect failed', error);
          await pSetTimeout(kConnectRetryDelay);
        }
      }
      this.stdout.write(' failed to connect, please retry\n');
    } finally {
      const held = this.#heldLines;
      this.#heldLines = null;
      if (held.length > 0) this.print(ArrayPrototypeJoin(held, '\n'), true);
    }
    process.exit(1);
  }

  // Once the REPL runs, its prompt may stand on the line: clear it first.
  clearLine() {
    if (this.stdout.isTTY && this.repl) {
      this.stdout.cursorTo(0);
      this.stdout.clearLine(1);
    }
  }

  print(text, appendNewline = false) {
    this.clearLine();
    this.stdout.write(appendNewline ? `${text}\n` : text);
  }

  // The child's output, a whole line at a time, each line marked "< ".
  childPrint(text, which) {
    const buffered = this.#stdioBuffers[which] + text;
    const lines = RegExpPrototypeSymbolSplit(/\r\n|\r|\n/g, buffered);
    this.#stdioBuffers[which] = ArrayPrototypePop(lines);
    if (lines.length === 0) return;
    if (this.#heldLines !== null) {
      ArrayPrototypePushApply(this.#heldLines,
                              ArrayPrototypeMap(lines, (line) => `< ${line}`));
    } else {
      this.print(
        ArrayPrototypeJoin(ArrayPrototypeMap(lines, (line) => `< ${line}`), '\n'),
        true);
      if (!this.paused && this.repl) {
        this.repl.displayPrompt(true);
      }
    }
    if (StringPrototypeEndsWith(buffered, kDisconnectHint)) {
      this.killChild();
    }
  }
}

function printUsage() {
  const invokedAs = `${process.argv0} ${process.argv[1]}`;
  process.stderr.write(`${invokedAs} script.js\n` +
                       `${invokedAs} <host>:<port>\n` +
                       `${invokedAs} --port=<port>\n` +
                       `${invokedAs} -p <pid>\n`);
}

function parseArgv(args) {
  args = ArrayPrototypeSlice(args);
  const target = ArrayPrototypeShift(args);
  let host = '127.0.0.1';
  let port = 9229;
  let isRemote = false;
  let script = target;
  let scriptArgs = args;

  const hostMatch = RegExpPrototypeExec(/^([^:]+):(\d+)$/, target);
  const portMatch = RegExpPrototypeExec(/^--port=(\d+)$/, target);

  if (hostMatch) {
    // Connecting to a remote debugger.
    host = hostMatch[1];
    port = Number(hostMatch[2]);
    isRemote = true;
    script = null;
  } else if (portMatch) {
    // Start a debugger on a specific port.
    port = Number(portMatch[1]);
    script = args[0];
    scriptArgs = ArrayPrototypeSlice(args, 1);
  } else if (target === '-p') {
    // Ask a running process to open its debugging server.
    const pid = RegExpPrototypeExec(/^\d+$/, args[0] ?? '') !== null ?
      Number(args[0]) : NaN;
    if (args.length !== 1 || !(pid > 0)) return null;
    try {
      process._debugProcess(pid);
    } catch (e) {
      if (e.code === 'ESRCH') {
        process.stderr.write(`Target process: ${pid} doesn't exist.\n`);
        process.exit(1);
      }
      throw e;
    }
    script = null;
    isRemote = true;
  }

  if (!isRemote && (script === undefined || port > 65535)) return null;
  if (isRemote && (port === 0 || port > 65535)) return null;
  return { host, port, isRemote, script, scriptArgs };
}

function start(argv = ArrayPrototypeSlice(process.argv, 2),
               stdin = process.stdin,
               stdout = process.stdout) {
  const options = argv.length < 1 ? null : parseArgv(argv);
  if (options === null) {
    printUsage();
    process.exit(1);
  }

  const inspector = new VornInspector(options, stdin, stdout);

  stdin.resume();

  function handleUnexpectedError(e) {
    if (e.code !== 'ERR_DEBUGGER_STARTUP_ERROR') {
      process.stderr.write('There was an internal error in Vorn.js. ' +
                           'Please report this bug.\n' +
                           `${e.message}\n${e.stack}\n`);
    } else {
      process.stderr.write(`${e.message}\n`);
    }
    if (inspector.child) inspector.child.kill();
    process.exit(1);
  }

  process.on('uncaughtException', handleUnexpectedError);
}

module.exports = { start, parseArgv };
