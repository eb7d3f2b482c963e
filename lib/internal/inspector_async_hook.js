'use strict';

// Feeds the inspector with the scheduling and running of async resources,
// for async stack traces. Switched on and off by the inspector when a
// session asks for async call stacks.

const { SafeSet } = primordials;

let hook;
let config;
const promiseIds = new SafeSet();

function lazyHookCreation() {
  const inspector = internalBinding('inspector');
  const { createHook } = require('async_hooks');
  config = internalBinding('config');

  hook = createHook({
    init(asyncId, type, triggerAsyncId, resource) {
      // Promises are tracked by the engine itself; remember their ids so
      // the other callbacks leave them alone.
      if (type === 'PROMISE')
        promiseIds.add(asyncId);
      else
        inspector.asyncTaskScheduled(type, asyncId, true);
    },

    before(asyncId) {
      if (promiseIds.has(asyncId))
        return;
      inspector.asyncTaskStarted(asyncId);
    },

    after(asyncId) {
      if (promiseIds.has(asyncId))
        return;
      inspector.asyncTaskFinished(asyncId);
    },

    destroy(asyncId) {
      if (promiseIds.has(asyncId))
        return promiseIds.delete(asyncId);
      inspector.asyncTaskCanceled(asyncId);
    },
  });

}

function enable() {
  if (hook === undefined) lazyHookCreation();
  if (config.bits < 64) {
    // Task keys are pointers made from 64-bit async ids: on narrower
    // builds two resources could share one.
    process.emitWarning(
      'Warning: Async stack traces in debugger are not available ' +
      `on ${config.bits}bit platforms. The feature is disabled.`,
      {
        code: 'INSPECTOR_ASYNC_STACK_TRACES_NOT_AVAILABLE',
      });
  } else {
    hook.enable();
  }
}

function disable() {
  if (hook === undefined) lazyHookCreation();
  hook.disable();
}

module.exports = {
  enable,
  disable,
};
