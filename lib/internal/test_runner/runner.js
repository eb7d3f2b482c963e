'use strict';

// The file runner: finds test files, runs each in a child process of this
// executable and re-emits the child's TAP, one level deeper, as a subtest of
// one root test.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeForEach,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  ObjectAssign,
  PromisePrototypeThen,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolSplit,
  SafeMap,
  SafePromiseAll,
  SafePromiseAllSettledReturnVoid,
  SafeSet,
  StringPrototypeRepeat,
} = primordials;
const { spawn } = require('child_process');
const { readdirSync, statSync } = require('fs');
const { basename, join, resolve } = require('path');
const { createInterface } = require('readline');
const { once, setMaxListeners } = require('events');
const {
  codes: {
    ERR_TEST_FAILURE,
  },
} = require('internal/errors');
const { getOptionValue } = require('internal/options');
const { kEmptyObject } = require('internal/util');
const { triggerUncaughtException } = internalBinding('errors');
const { validateArray, validateBoolean } = require('internal/validators');
const { createTestTree } = require('internal/test_runner/harness');
const { kSubtestsFailed, Test } = require('internal/test_runner/test');
const { TapParser } = require('internal/test_runner/tap_parser');
const { TokenKind } = require('internal/test_runner/tap_lexer');
const {
  doesPathMatchFilter,
  isSupportedFileType,
} = require('internal/test_runner/utils');

const kFilterArgs = ['--test', '--watch'];
const kInspectorOption = /^--inspect(-brk)?(-vorn)?(=|$)/;
// The child's own summary; the runner writes one for the whole run.
const kSummaryComment = /^(tests|pass|fail|cancelled|skipped|todo|duration_ms) [\d.]+$/;
const kMinPort = 1024;
const kMaxPort = 65535;

function isUsingInspector() {
  const fromEnv = process.env.VORN_OPTIONS ?? '';
  const options = [...process.execArgv, ...RegExpPrototypeSymbolSplit(/\s+/, fromEnv)];
  for (let i = 0; i < options.length; i++) {
    if (RegExpPrototypeExec(kInspectorOption, options[i]) !== null) return true;
  }
  return false;
}

let portOffset = 0;
function nextInspectPort(inspectPort) {
  if (typeof inspectPort === 'function') return inspectPort();
  if (inspectPort != null) return inspectPort;
  portOffset++;
  const range = kMaxPort - kMinPort + 1;
  return kMinPort + ((process.debugPort + portOffset - kMinPort) % range + range) % range;
}

// `vorn --test` starts from its arguments; `run()` in a script starts from
// the script's arguments and never runs the script itself again.
function createTestFileList() {
  const cwd = process.cwd();
  const isTestEntry = getOptionValue('--test');
  const args = ArrayPrototypeSlice(process.argv, isTestEntry ? 1 : 2);
  const self = isTestEntry ? undefined : process.argv[1] && resolve(process.argv[1]);
  const testPaths = args.length > 0 ? args : [cwd];
  const testFiles = new SafeSet();

  function processPath(path, userSupplied, underTestDir) {
    const fullPath = resolve(cwd, path);
    let stat;

    try {
      stat = statSync(fullPath);
    } catch (err) {
      if (err?.code === 'ENOENT') {
        process.stderr.write(`Could not find '${fullPath}'\n`);
        process.exit(1);
      }
      throw err;
    }

    if (!stat.isDirectory()) {
      if (userSupplied ||
          (underTestDir && isSupportedFileType(fullPath)) ||
          doesPathMatchFilter(fullPath)) {
        if (fullPath !== self) testFiles.add(fullPath);
      }
      return;
    }

    const dirName = basename(fullPath);
    if (!userSupplied && dirName === 'vorn_modules') {
      return;
    }

    const entries = readdirSync(fullPath);
    for (let i = 0; i < entries.length; i++) {
      processPath(join(fullPath, entries[i]), false,
                  underTestDir || dirName === 'test');
    }
  }

  for (let i = 0; i < testPaths.length; i++) {
    processPath(testPaths[i], true, false);
  }
  return ArrayPrototypeSort([...testFiles]);
}

function filterExecArgv(arg) {
  return !ArrayPrototypeIncludes(kFilterArgs, arg);
}

function getRunArgs({ path, inspectPort }) {
  const argv = ArrayPrototypeFilter(process.execArgv, filterExecArgv);
  if (isUsingInspector()) {
    ArrayPrototypePush(argv, `--inspect-port=${nextInspectPort(inspectPort)}`);
  }
  ArrayPrototypePush(argv, path);
  return argv;
}

class FileTest extends Test {
  #buffer = [];

  #writeComment(indent, comment) {
    if (indent === '    ' && RegExpPrototypeExec(kSummaryComment, comment) !== null) {
      return;
    }
    this.reporter.diagnostic(indent, comment);
  }

  #handleReportItem({ kind, node, nesting = 0, comments }) {
    const indent = StringPrototypeRepeat('    ', nesting + 1);

    if (comments !== undefined) {
      for (let i = 0; i < comments.length; i++) {
        this.#writeComment(indent, comments[i]);
      }
    }

    switch (kind) {
      case TokenKind.TAP_VERSION:
        break;

      case TokenKind.TAP_PLAN:
        this.reporter.plan(indent, node.end - node.start + 1);
        break;

      case TokenKind.TAP_SUBTEST_POINT:
        this.reporter.subtest(indent, node.name);
        break;

      case TokenKind.TAP_TEST_POINT: {
        const { todo, skip, pass } = node.status;
        let directive;

        if (skip) {
          directive = this.reporter.getSkip(node.reason || undefined);
        } else if (todo) {
          directive = this.reporter.getTodo(node.reason || undefined);
        }

        const yaml = `${indent}  ` +
          ArrayPrototypeJoin(node.diagnostics, `\n${indent}  `) + '\n';
        const details = { __proto__: null, yaml };

        if (pass) {
          this.reporter.ok(indent, node.id, node.description, details, directive);
        } else {
          this.reporter.fail(indent, node.id, node.description, details, directive);
        }
        break;
      }

      case TokenKind.COMMENT:
        this.#writeComment(indent, node.comment);
        break;

      case TokenKind.UNKNOWN:
        this.reporter.diagnostic(indent, node.value);
        break;

      case TokenKind.TAP_BAIL_OUT:
        this.reporter.diagnostic(indent, `Bail out!${node.reason ? ` ${node.reason}` : ''}`);
        break;
    }
  }

  addToReport(item) {
    if (!this.isClearToSend()) {
      ArrayPrototypePush(this.#buffer, item);
      return;
    }
    this.reportSubtest();
    // Items held back while an earlier file reported come first.
    this.#flushBuffer();
    this.#handleReportItem(item);
  }

  report() {
    this.reportSubtest();
    this.#flushBuffer();
    super.report();
  }

  #flushBuffer() {
    const buffer = this.#buffer;
    this.#buffer = [];
    ArrayPrototypeForEach(buffer, (item) => this.#handleReportItem(item));
  }
}

const runningProcesses = new SafeMap();
const runningSubtests = new SafeMap();

function runTestFile(path, root, inspectPort, filesWatcher) {
  // The run's signal reaches every file: aborting it kills the children.
  const options = { __proto__: null, signal: root.signal };
  const subtest = root.createSubtest(FileTest, path, options, async (t) => {
    const args = getRunArgs({ __proto__: null, path, inspectPort });
    const stdio = ['pipe', 'pipe', 'pipe'];
    const env = { __proto__: null, ...process.env };
    if (filesWatcher) {
      ArrayPrototypePush(stdio, 'ipc');
      env.WATCH_REPORT_DEPENDENCIES = '1';
    }

    const child = spawn(process.execPath, args, {
      __proto__: null, signal: t.signal, encoding: 'utf8', env, stdio,
    });
    runningProcesses.set(path, child);
    filesWatcher?.watchChildProcessModules(child, path);

    let err;
    const exited = new Promise((resolve) => {
      child.on('error', (error) => {
        err = error;
        // A child that never started reports no exit.
        if (child.pid === undefined) resolve([null, null]);
      });
      child.on('exit', (code, signal) => resolve([code, signal]));
    });

    const stderrLines = createInterface({ __proto__: null, input: child.stderr, crlfDelay: Infinity });
    stderrLines.on('line', (line) => {
      subtest.addToReport({
        __proto__: null,
        kind: TokenKind.UNKNOWN,
        node: { __proto__: null, value: line },
        nesting: 0,
      });
    });

    const parser = new TapParser();
    child.stdout.pipe(parser).on('data', (item) => {
      subtest.addToReport(item);
    });

    const { 0: { 0: code, 1: signal } } = await SafePromiseAll([
      exited,
      once(parser, 'end', { __proto__: null, signal: t.signal }),
      once(stderrLines, 'close', { __proto__: null, signal: t.signal }),
    ]);

    runningProcesses.delete(path);
    runningSubtests.delete(path);
    if (code !== 0 || signal !== null) {
      if (!err) {
        err = ObjectAssign(new ERR_TEST_FAILURE('test failed', kSubtestsFailed), {
          __proto__: null,
          exitCode: code,
          signal,
          // The stack of the failure is in the child's report.
          stack: undefined,
        });
      }

      throw err;
    }
  });
  return subtest.start();
}

function watchFiles(testFiles, root, inspectPort) {
  const { FilesWatcher } = require('internal/watch_mode/files_watcher');
  const filesWatcher = new FilesWatcher({ __proto__: null, throttle: 500, mode: 'filter' });
  filesWatcher.on('changed', ({ owners }) => {
    filesWatcher.unfilterFilesOwnedBy(owners);
    const reruns = ArrayPrototypeMap(testFiles, async (file) => {
      if (!owners?.has(file)) {
        return;
      }
      const runningProcess = runningProcesses.get(file);
      if (runningProcess) {
        runningProcess.kill();
        await once(runningProcess, 'exit');
      }
      await runningSubtests.get(file);
      runningSubtests.set(file, runTestFile(file, root, inspectPort, filesWatcher));
    });
    PromisePrototypeThen(SafePromiseAll(reruns), undefined, (error) => {
      triggerUncaughtException(error, true /* fromPromise */);
    });
  });
  return filesWatcher;
}

function run(options) {
  if (options === null || typeof options !== 'object') {
    options = kEmptyObject;
  }
  const { concurrency, timeout, signal, files, inspectPort, watch } = options;

  if (files != null) {
    validateArray(files, 'options.files');
  }
  if (watch != null) {
    validateBoolean(watch, 'options.watch');
  }

  const root = createTestTree({ __proto__: null, concurrency, timeout, signal });
  // Every file listens to the run's signal.
  setMaxListeners(0, root.signal);
  const testFiles = files ?? createTestFileList();

  let postRun = () => root.postRun();
  let filesWatcher;
  if (watch) {
    filesWatcher = watchFiles(testFiles, root, inspectPort);
    postRun = undefined;
  }

  // Every file starts now (queued ones wait for the root's concurrency);
  // the run ends when all have settled.
  const subtests = ArrayPrototypeMap(testFiles, (path) => {
    const subtest = runTestFile(path, root, inspectPort, filesWatcher);
    runningSubtests.set(path, subtest);
    return subtest;
  });
  PromisePrototypeThen(SafePromiseAllSettledReturnVoid(subtests), postRun);

  return root.reporter;
}

module.exports = { isUsingInspector, run };
