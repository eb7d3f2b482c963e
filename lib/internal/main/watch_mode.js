'use strict';

// `vorn --watch app.js`: run the script in a child and restart it whenever
// a file it loaded (or, with --watch-path, any file there) changes.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePushApply,
  ArrayPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;
const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { triggerUncaughtException } = internalBinding('errors');
const { getOptionValue } = require('internal/options');
const { emitExperimentalWarning } = require('internal/util');
const { FilesWatcher } = require('internal/watch_mode/files_watcher');
const colors = require('internal/util/colors');
const { spawn } = require('child_process');
const { inspect } = require('util');
const { setTimeout, clearTimeout } = require('timers');
const { resolve } = require('path');
const { once, on } = require('events');

prepareMainThreadExecution(false, false);
markBootstrapComplete();

const kKillSignal = 'SIGTERM';
const kShouldFilterModules = getOptionValue('--watch-path').length === 0;
const kWatchedPaths = ArrayPrototypeMap(getOptionValue('--watch-path'), (path) => resolve(path));
const kPreserveOutput = getOptionValue('--watch-preserve-output');
const kCommand = ArrayPrototypeSlice(process.argv, 1);
const kCommandStr = inspect(ArrayPrototypeJoin(kCommand, ' '));
// The child runs the script itself: no watch option may reach it, in either
// of its spellings ("--watch-path dir" or "--watch-path=dir").
const args = ArrayPrototypeFilter(process.execArgv, (arg, i, arr) =>
  arg !== '--watch-path' && arr[i - 1] !== '--watch-path' &&
  !StringPrototypeStartsWith(arg, '--watch-path=') &&
  arg !== '--watch' && arg !== '--watch-preserve-output');
ArrayPrototypePushApply(args, kCommand);

const watcher = new FilesWatcher({ __proto__: null, throttle: 500, mode: kShouldFilterModules ? 'filter' : 'all' });
ArrayPrototypeForEach(kWatchedPaths, (p) => watcher.watchPath(p));

let graceTimer;
let child;
let exited;

function start() {
  exited = false;
  // The child always shares this terminal; with a file filter it also
  // reports the files it loads over an IPC channel.
  const stdio = kShouldFilterModules ?
    ['inherit', 'inherit', 'inherit', 'ipc'] : 'inherit';
  child = spawn(process.execPath, args, {
    __proto__: null,
    stdio,
    env: { __proto__: null, ...process.env, WATCH_REPORT_DEPENDENCIES: '1' },
  });
  watcher.watchChildProcessModules(child);
  child.once('exit', (code) => {
    exited = true;
    if (code === 0) {
      process.stdout.write(`${colors.blue}Completed running ${kCommandStr}${colors.white}\n`);
    } else {
      process.stdout.write(`${colors.red}Failed running ${kCommandStr}${colors.white}\n`);
    }
  });
}

async function killAndWait(signal = kKillSignal, force = false) {
  child?.removeAllListeners();
  if (!child) {
    return;
  }
  if ((child.killed || exited) && !force) {
    return;
  }
  const onExit = once(child, 'exit');
  child.kill(signal);
  const { 0: exitCode } = await onExit;
  return exitCode;
}

function reportGracefulTermination() {
  let reported = false;
  clearTimeout(graceTimer);
  graceTimer = setTimeout(() => {
    reported = true;
    process.stdout.write(`${colors.blue}Waiting for graceful termination...${colors.white}\n`);
  }, 500).unref();
  return () => {
    clearTimeout(graceTimer);
    if (reported) {
      process.stdout.write(`${colors.clear}${colors.green}Gracefully restarted ${kCommandStr}${colors.white}\n`);
    }
  };
}

async function stop() {
  watcher.clearFileFilters();
  const clearGraceReport = reportGracefulTermination();
  await killAndWait();
  clearGraceReport();
}

async function restart() {
  if (!kPreserveOutput) process.stdout.write(colors.clear);
  process.stdout.write(`${colors.green}Restarting ${kCommandStr}${colors.white}\n`);
  await stop();
  start();
}

(async () => {
  emitExperimentalWarning('Watch mode');

  try {
    start();

    for await (const _ of on(watcher, 'changed')) {
      await restart();
    }
  } catch (error) {
    triggerUncaughtException(error, true /* fromPromise */);
  }
})();

// Exit with the child's code once it has gone; a child that had already
// exited sends no exit event, and the supervisor then ends with 0.
function signalHandler(signal) {
  return async () => {
    watcher.clear();
    if (exited) process.exit(0);
    const exitCode = await killAndWait(signal, true);
    process.exit(exitCode ?? 0);
  };
}
process.on('SIGTERM', signalHandler('SIGTERM'));
process.on('SIGINT', signalHandler('SIGINT'));
