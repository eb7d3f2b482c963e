'use strict';
// The floor of the REPL benchmark: the same lines run one by one with
// vm.runInThisContext, each result inspected and written, as the REPL does
// without its line editing, commands and error handling.
const fs = require('fs');
const vm = require('vm');
const { inspect } = require('util');

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n');
const options = { ...inspect.defaultOptions, showProxy: true };
let n = 0;
for (const line of lines) {
  if (line === '') continue;
  const result = vm.runInThisContext(line, { filename: `REPL${++n}` });
  process.stdout.write(`> ${inspect(result, options)}\n`);
}
