'use strict';

// --check: compile the program without running any of it.

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { readStdin } = require('internal/process/execution');
const { getOptionValue } = require('internal/options');
const { BuiltinModule } = require('internal/bootstrap/loaders');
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
  } else if (BuiltinModule.exists('internal/modules/esm/get_format')) {
    const { defaultGetFormat } = require('internal/modules/esm/get_format');
    const { pathToFileURL } = require('internal/url');
    const url = pathToFileURL(filename).toString();
    isModule = defaultGetFormat(url, {}).format === 'module';
  } else {
    isModule = filename.endsWith('.mjs');
  }

  if (isModule) {
    const { ModuleWrap } = internalBinding('module_wrap');
    new ModuleWrap(filename, undefined, source, 0, 0);
    return;
  }

  wrapSafe(filename, source);
}
