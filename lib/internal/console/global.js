'use strict';

// The global console. Until `initializeGlobalConsole` binds it to
// process.stdout and process.stderr, it writes straight to descriptors 1
// and 2, so that anything printed during start-up is not lost.

const {
  ObjectDefineProperties,
} = primordials;

const {
  Console,
  createGlobalConsole,
  kBindProperties,
} = require('internal/console/constructor');

// The one place that knows how to write before the process has streams.
function rawStdioWriter(fd) {
  let fsBinding;
  return {
    write(chunk) {
      fsBinding ??= internalBinding('fs');
      fsBinding.writeString(fd, `${chunk}`, null, 'utf8', undefined, {});
      return true;
    },
  };
}

const globalConsole = createGlobalConsole();

const rawStdout = rawStdioWriter(1);
const rawStderr = rawStdioWriter(2);
ObjectDefineProperties(globalConsole, {
  '_stdout': {
    __proto__: null,
    enumerable: false,
    configurable: true,
    writable: true,
    value: rawStdout,
  },
  '_stderr': {
    __proto__: null,
    enumerable: false,
    configurable: true,
    writable: true,
    value: rawStderr,
  },
});
globalConsole[kBindProperties](true, 'auto');

globalConsole.Console = Console;

module.exports = globalConsole;
