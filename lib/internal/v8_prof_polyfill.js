'use strict';

// The shell globals the tick processor expects: os.system, print, read,
// quit and readline over the log file. This text runs twice: required by
// id it only exports versionCheck; run by the processor inside its own
// context (with the processor's module) it installs the globals there.
// It uses nothing but `module` and `require`, which both ways provide.

// Compares the log's "v8-version" line with the running engine's version
// (major, minor and build); returns a message for the user, or nothing.
function versionCheck(firstLine, expected) {
  const firstLineParts = firstLine.split(',');
  const curVer = expected.split(/[.-]/);
  if ((firstLineParts.length !== 7 && firstLineParts.length !== 6) ||
      firstLineParts[0] !== 'v8-version') {
    return 'Unable to read v8-version from log file.';
  }
  for (let i = 0; i < 3; i++) {
    if (curVer[i] !== firstLineParts[i + 1]) {
      return 'Testing v8 version different from logging version';
    }
  }
}

module.exports = { versionCheck };

if (module.id === 'internal/v8_prof_polyfill') return;

const fs = require('fs');
const cp = require('child_process');
const { StringDecoder } = require('string_decoder');

const os = {
  system(name, args) {
    if (process.platform === 'linux' && name === 'nm') {
      // Anonymous and kernel mappings have no file to read symbols from.
      const lib = args[args.length - 1];
      if (lib === '[vdso]' || lib === '[vsyscall]' ||
          /^[0-9a-f]+-[0-9a-f]+$/.test(lib)) {
        return '';
      }
    }
    // A large library's symbol table runs to megabytes.
    const result = cp.spawnSync(name, args, { maxBuffer: Infinity });
    return result.stdout ? result.stdout.toString() : '';
  },
};

const print = console.log;

function read(fileName) {
  return fs.readFileSync(fileName, 'utf8');
}

const quit = process.exit;

// The processor's argument list, not this wrapper function's `arguments`.
const tickArguments = globalThis.arguments;
const logFile = tickArguments[tickArguments.length - 1];
try {
  fs.accessSync(logFile);
} catch {
  console.error('Please provide a valid isolate file as the final argument.');
  process.exit(1);
}
const fd = fs.openSync(logFile, 'r');
const buf = Buffer.allocUnsafe(4096);
const dec = new StringDecoder('utf-8');
let line = '';

// Lines of the log one at a time; the empty string at its end. Empty lines
// inside the log are passed over, so that they do not read as its end.
function readline() {
  for (;;) {
    while (!line.includes('\n')) {
      const bytes = fs.readSync(fd, buf, 0, buf.length, -1);
      line += dec.write(buf.subarray(0, bytes));
      if (bytes === 0) {
        line += dec.end();
        if (line.length === 0) return '';
        process.emitWarning(`Profile file ${logFile} is broken`, {
          code: 'BROKEN_PROFILE_FILE',
          detail: `${JSON.stringify(line)} at the file end is broken`,
        });
        line = '';
        return '';
      }
    }
    const newline = line.indexOf('\n');
    const result = line.slice(0, newline);
    line = line.slice(newline + 1);
    readline.lineNumber++;
    if (result !== '' && result !== '\r') return result;
  }
}

// Where the last line returned stands in the file, for messages about it.
readline.lineNumber = 0;

// The tick processor reads the version line again.
const firstLine = readline();
line = firstLine + '\n' + line;
readline.lineNumber--;
const message = versionCheck(firstLine, process.versions.v8);
if (message) console.log(message);

Object.assign(globalThis, { os, print, read, quit, readline });
