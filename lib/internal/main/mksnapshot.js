'use strict';

// The entry of a --build-snapshot run, and of the replay of that build when
// a process starts from its blob: the user's entry script runs with a
// require that only knows builtin modules.

const {
  Error,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectSetPrototypeOf,
  SafeSet,
} = primordials;

const binding = internalBinding('mksnapshot');
const { BuiltinModule } = require('internal/bootstrap/loaders');
const { compileSerializeMain } = binding;

const {
  prepareMainThreadExecution,
} = require('internal/process/pre_execution');

const supportedModules = new SafeSet([
  '_stream_duplex',
  '_stream_passthrough',
  '_stream_readable',
  '_stream_transform',
  '_stream_wrap',
  '_stream_writable',
  'assert',
  'assert/strict',
  'buffer',
  'console',
  'constants',
  'crypto',
  'dns',
  'events',
  'fs',
  'fs/promises',
  'os',
  'path',
  'path/posix',
  'path/win32',
  'process',
  'punycode',
  'querystring',
  'stream',
  'stream/promises',
  'string_decoder',
  'sys',
  'timers',
  'timers/promises',
  'url',
  'util',
  'util/types',
  'v8',
  'zlib',
]);

const warnedModules = new SafeSet();
function supportedInUserSnapshot(id) {
  return supportedModules.has(id);
}

function requireForUserSnapshot(id) {
  if (!BuiltinModule.canBeRequiredByUsers(id)) {
    // eslint-disable-next-line no-restricted-syntax
    const err = new Error(
      `Cannot find module '${id}'. `,
    );
    err.code = 'MODULE_NOT_FOUND';
    throw err;
  }
  if (!supportedInUserSnapshot(id)) {
    if (!warnedModules.has(id)) {
      process.emitWarning(
        `built-in module ${id} is not yet supported in user snapshots`);
      warnedModules.add(id);
    }
  }

  return require(id);
}

function main() {
  prepareMainThreadExecution(true, false);

  // A replay runs the source that the build ran, wherever the file is now;
  // it loads the same modules as the build all the same.
  const path = require('path');
  const { readFileSync } = require('fs');
  const replay = binding.getReplayEntry();
  let filename;
  let source;
  if (replay !== undefined) {
    ({ 0: filename, 1: source } = replay);
  } else {
    const file = process.argv[1];
    filename = path.resolve(file);
    source = readFileSync(file, 'utf-8');
  }
  const dirname = path.dirname(filename);
  const serializeMainFunction = compileSerializeMain(filename, source);

  const {
    initializeCallbacks,
    namespace: {
      addSerializeCallback,
      addDeserializeCallback,
    },
  } = require('internal/v8/startup_snapshot');
  initializeCallbacks();

  let stackTraceLimitDesc;
  addDeserializeCallback(() => {
    if (stackTraceLimitDesc !== undefined) {
      ObjectDefineProperty(Error, 'stackTraceLimit', stackTraceLimitDesc);
    }
  });

  serializeMainFunction(requireForUserSnapshot, filename, dirname);

  addSerializeCallback(() => {
    stackTraceLimitDesc = ObjectGetOwnPropertyDescriptor(Error, 'stackTraceLimit');

    if (stackTraceLimitDesc !== undefined) {
      // We may install a different stack trace limit, so keep the
      // descriptor away from user-observable prototype lookups.
      ObjectSetPrototypeOf(stackTraceLimitDesc, null);
      process._rawDebug('Deleting Error.stackTraceLimit from the snapshot. ' +
                        'It will be re-installed after deserialization');
      delete Error.stackTraceLimit;
    }
  });
}

main();
