'use strict';

// --check: compile the program without running any of it.

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { readStdin } = require('internal/process/execution');
const { getOptionValue } = require('internal/options');
const {
  Module,
  wrapSafe,
} = require('internal/modules/cjs/loader');

// `-c` is only valid for a script, a file name or standard input.
prepareMainThreadExecution(true);

if (process.argv[1] && process.argv[1] !== '-') {
  // Expand process.argv[1] into a full path.
  const path = require('path');
  process.argv[1] = path.resolve(process.argv[1]);

  // Resolve as running it would, so extensions and directories work.
  const filename = Module._resolveFilename(process.argv[1]);

  const source = require('fs').readFileSync(filename, 'utf8');

  markBootstrapComplete();

  checkSyntax(source, filename);
} else {
  markBootstrapComplete();

  readStdin((code) => {
    checkSyntax(code, '[stdin]');
  });
}

function checkSyntax(source, filename) {
  let isModule = false;
  if (filename === '[stdin]' || filename === '[eval]') {
    isModule = getOptionValue('--input-type') === 'module';
  } else {
    const { defaultResolve } = require('internal/modules/esm/resolve');
    const {
      defaultGetFormatWithoutErrors,
    } = require('internal/modules/esm/get_format');
    const { pathToFileURL } = require('internal/url');
    const { url } = defaultResolve(pathToFileURL(filename).toString());
    // An extension the loader does not know is checked as CommonJS.
    isModule = defaultGetFormatWithoutErrors(url) === 'module';
  }

  if (isModule) {
    const { ModuleWrap } = internalBinding('module_wrap');
    new ModuleWrap(filename, undefined, source, 0, 0);
    return;
  }

  wrapSafe(filename, source);
}
