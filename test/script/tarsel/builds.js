'use strict';
// The lexer builds under test. Each checks a lexing error against the
// expected message and index in its own way: the script build carries the
// message, the compiled build names the position only.

const assert = require('assert');
const script = require('internal/deps/tarsel/lexer');
const compiled = require('internal/deps/tarsel/dist/lexer');

function position(source, index) {
  const lines = source.slice(0, index).split(/\r\n|\r|\n/);
  return `${lines.length}:${lines[lines.length - 1].length + 1}`;
}

module.exports.builds = [
  {
    label: 'script',
    lexer: script,
    checkError(e, source, name, { message, loc }) {
      assert.strictEqual(e.message, `${message}\n  at ${name}:${position(source, loc)}`);
      assert.strictEqual(e.loc, loc);
    },
  },
  {
    label: 'compiled',
    lexer: compiled,
    checkError(e, source, name, { loc }) {
      assert.strictEqual(e.message, `Parse error ${name}:${position(source, loc)}`);
      assert.strictEqual(e.idx, loc);
    },
  },
];
