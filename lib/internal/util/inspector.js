'use strict';

const {
  FunctionPrototypeBind,
  ObjectDefineProperty,
  ObjectPrototypeHasOwnProperty,
} = primordials;

// Runs cb with a connected session and disconnects it afterwards. Replies
// of an in-process session arrive before post() returns, so cb may read
// them synchronously. A session of its own each time, so that a nested
// call does not find it connected.
function sendInspectorCommand(cb, onError) {
  const { hasInspector } = internalBinding('config');
  if (!hasInspector) return onError();
  const { Session } = require('inspector');
  const session = new Session();
  session.connect();
  try {
    return cb(session);
  } finally {
    session.disconnect();
  }
}

// The methods of the inspector's console.
const inspectorConsoleMethods = [
  'debug', 'error', 'info', 'log', 'warn', 'dir', 'dirxml', 'table', 'trace',
  'group', 'groupCollapsed', 'groupEnd', 'clear', 'count', 'countReset',
  'assert', 'profile', 'profileEnd', 'time', 'timeLog', 'timeEnd',
  'timeStamp', 'context',
];

// Wraps the runtime's console methods so that each call also reaches the
// inspector's console while a session is there to see it. The inspector's
// methods are named, not taken: its console is made with the inspector,
// on first use.
function wrapConsole(consoleFromVorn) {
  const { consoleCall } = internalBinding('inspector');
  for (const key of inspectorConsoleMethods) {
    if (!ObjectPrototypeHasOwnProperty(consoleFromVorn, key)) continue;
    consoleFromVorn[key] = FunctionPrototypeBind(
      consoleCall,
      consoleFromVorn,
      key,
      consoleFromVorn[key],
    );
    ObjectDefineProperty(consoleFromVorn[key], 'name', {
      __proto__: null,
      value: key,
    });
  }
}

// The command line API of an evaluation gets a require() that resolves from
// the current directory.
function installConsoleExtensions(commandLineApi) {
  if (commandLineApi.require) { return; }
  const { tryGetCwd } = require('internal/process/execution');
  const CJSModule = require('internal/modules/cjs/loader').Module;
  const { makeRequireFunction } = require('internal/modules/cjs/helpers');
  const consoleAPIModule = new CJSModule('<inspector console>');
  const cwd = tryGetCwd();
  consoleAPIModule.paths = CJSModule._vornModulePaths(cwd);
  commandLineApi.require = makeRequireFunction(consoleAPIModule);
}

module.exports = {
  installConsoleExtensions,
  sendInspectorCommand,
  wrapConsole,
};
