'use strict';

// The root test of a process and the declaration functions of "vorn:test":
// the root's report goes to stdout, process errors are charged to the test
// whose asynchronous context raised them, and whatever is still pending
// when the loop runs dry is cancelled.

const {
  SafeMap,
  SafeWeakMap,
  SafeWeakSet,
} = primordials;
const {
  createHook,
  executionAsyncId,
} = require('async_hooks');
const {
  codes: {
    ERR_TEST_FAILURE,
  },
} = require('internal/errors');
const { getOptionValue } = require('internal/options');
const { kEmptyObject } = require('internal/util');
const { reportToStdout } = require('internal/test_runner/utils');
const {
  ItTest,
  kCancelledByParent,
  kRunRootAfter,
  Suite,
  Test,
} = require('internal/test_runner/test');

const isTestRunner = getOptionValue('--test');
const testResources = new SafeMap();
// Rejections are reported outside any asynchronous context, so a rejected
// promise is charged through the test that created it.
const promiseTests = new SafeWeakMap();
const wasRootSetup = new SafeWeakSet();

function createProcessEventHandler(eventName, rootTest) {
  return (err, promise) => {
    const test = testResources.get(executionAsyncId()) ??
      (promise !== null && typeof promise === 'object' ?
        promiseTests.get(promise) : undefined);

    if (test === undefined) {
      throw err;
    }

    // A test that has already ended (or been reported) cannot fail any more:
    // say so at the root instead.
    if (test.finished || test.endTime !== null) {
      const msg = `Warning: Test "${test.name}" generated asynchronous ` +
        'activity after the test ended. This activity created the error ' +
        `"${err}" and would have caused the test to fail, but instead ` +
        `triggered an ${eventName} event.`;

      rootTest.diagnostic(msg);
      return;
    }

    test.fail(new ERR_TEST_FAILURE(err, eventName));
    test.postRun();
  };
}

function setup(root) {
  if (wasRootSetup.has(root)) {
    return root;
  }
  const hook = createHook({
    __proto__: null,
    init(asyncId, type, triggerAsyncId, resource) {
      if (resource instanceof Test) {
        testResources.set(asyncId, resource);
        return;
      }

      const parent = testResources.get(triggerAsyncId) ??
        testResources.get(executionAsyncId());

      if (parent !== undefined) {
        testResources.set(asyncId, parent);
        if (type === 'PROMISE' && resource !== null &&
            typeof resource === 'object') {
          promiseTests.set(resource, parent);
        }
      }
    },
    destroy(asyncId) {
      testResources.delete(asyncId);
    },
  });

  hook.enable();

  const exceptionHandler =
    createProcessEventHandler('uncaughtException', root);
  const rejectionHandler =
    createProcessEventHandler('unhandledRejection', root);

  const cancelPending = () => {
    root.postRun(new ERR_TEST_FAILURE(
      'Promise resolution is still pending but the event loop has already resolved',
      kCancelledByParent));

    hook.disable();
    process.removeListener('unhandledRejection', rejectionHandler);
    process.removeListener('uncaughtException', exceptionHandler);
  };

  const exitHandler = async () => {
    const after = root[kRunRootAfter]();
    if (after !== undefined) {
      try {
        await after;
      } catch (err) {
        root.diagnostic(`${err.message}: ${err.cause}`);
        process.exitCode = 1;
      }
    }
    cancelPending();
  };

  const terminationHandler = () => {
    cancelPending();
    process.exit();
  };

  process.on('uncaughtException', exceptionHandler);
  process.on('unhandledRejection', rejectionHandler);
  process.on('beforeExit', exitHandler);
  if (isTestRunner) {
    process.on('SIGINT', terminationHandler);
    process.on('SIGTERM', terminationHandler);
  }

  root.startTime = process.hrtime.bigint();
  root.reporter.version();

  wasRootSetup.add(root);
  return root;
}

let globalRoot;
function getGlobalRoot() {
  if (!globalRoot) {
    globalRoot = createTestTree();
    reportToStdout(globalRoot.reporter);
    // A failing todo test is expected to fail and does not fail the run.
    const onFail = (data) => {
      if ('todo' in data) return;
      globalRoot.reporter.removeListener('test:fail', onFail);
      process.exitCode = 1;
    };
    globalRoot.reporter.on('test:fail', onFail);
    process.on('exit', reportOnExit);
  }
  return globalRoot;
}

// A test that ends the process (`process.exit()`) leaves no turn of the
// loop for the report: cancel what is unfinished and write the rest now.
function reportOnExit() {
  if (globalRoot.reported) return;
  globalRoot.postRun(new ERR_TEST_FAILURE(
    'test did not finish before the process exited', kCancelledByParent));
  const { reporter } = globalRoot;
  reporter.unpipe(process.stdout);
  let chunk;
  while ((chunk = reporter.read()) !== null) {
    process.stdout.write(chunk);
  }
}

function createTestTree(options = kEmptyObject) {
  return setup(new Test({ __proto__: null, ...options, name: '<root>' }));
}

function currentParent() {
  return testResources.get(executionAsyncId()) ?? getGlobalRoot();
}

function test(name, options, fn) {
  const subtest = getGlobalRoot().createSubtest(Test, name, options, fn);
  return subtest.start();
}

function runInParentContext(Factory) {
  function run(name, options, fn, overrides) {
    const parent = currentParent();
    const subtest = parent.createSubtest(Factory, name, options, fn, overrides);
    if (parent === getGlobalRoot()) {
      subtest.start();
    }
  }

  const cb = (name, options, fn) => {
    run(name, options, fn);
  };

  cb.skip = (name, options, fn) => {
    run(name, options, fn, { __proto__: null, skip: true });
  };

  cb.todo = (name, options, fn) => {
    run(name, options, fn, { __proto__: null, todo: true });
  };

  return cb;
}

function hook(hook) {
  return (fn, options) => {
    currentParent().createHook(hook, fn, options);
  };
}

module.exports = {
  createTestTree,
  test,
  describe: runInParentContext(Suite),
  it: runInParentContext(ItTest),
  before: hook('before'),
  after: hook('after'),
  beforeEach: hook('beforeEach'),
  afterEach: hook('afterEach'),
};
