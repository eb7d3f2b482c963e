'use strict';
// Both lexer builds agree (the same names, or an error at the same index)
// on 10,000 inputs mutated from files and runs of lines of the peer corpus
// and from strings of the lexer's own tokens. The mutations
// are seeded, so a failure names an input that can be replayed.
// Flags: --expose-internals

const assert = require('assert');
const { builds } = require('./builds');
const { peerFiles } = require('./peers');

const kInputs = 10000;

// xorshift32: a fixed sequence on every run.
let seed = 0x2545F491;
function random(n) {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return (seed >>> 0) % n;
}

// Fragments that steer mutations into the lexer's forms and its corners.
const fragments = [
  'exports.', 'module.exports = ', '{', '}', '(', ')', '[', ']', '`', '${', '"', "'", '/',
  '//', '/*', '*/', '\\', '\n', '\r\n', ' ', 'require("./x")', '...', ',', ':', '=', ';',
  'Object.defineProperty(exports, "a", { enumerable: true, get: function () { return m.a; } })',
  'Object.keys(_x).forEach(function (k) { if (k === "default" || k === "__esModule") return; exports[k] = _x[k]; })',
  'var _x = require("./y");', '__exportStar(require("./z"))', '_interopRequireWildcard(',
  'import', 'export', 'import.meta', 'class ', 'return ', 'if (a) ', '\\u{1F600}', '\\ud800',
  '\u00a0', '\u2028', '\ud83d', '\ude00', '\u{10437}', 'ü', '#!', '0.5', '++', '--',
];

function mutate(text) {
  let out = text;
  for (let n = 1 + random(4); n > 0; n--) {
    const at = random(out.length + 1);
    switch (random(5)) {
      case 0:  // delete a range
        out = out.slice(0, at) + out.slice(at + 1 + random(16));
        break;
      case 1:  // insert a fragment
        out = out.slice(0, at) + fragments[random(fragments.length)] + out.slice(at);
        break;
      case 2: {  // duplicate a range elsewhere
        const from = random(out.length + 1);
        out = out.slice(0, at) + out.slice(from, from + random(64)) + out.slice(at);
        break;
      }
      case 3:  // replace one code unit
        out = out.slice(0, at) + String.fromCharCode(random(0x80) || 0xD800 + random(0x800)) +
              out.slice(at + 1);
        break;
      case 4:  // cut the input short
        out = out.slice(0, at);
        break;
    }
  }
  return out;
}

// A whole file now and then, a string of fragments, or a run of whole lines.
function sample(text) {
  switch (random(4)) {
    case 0: return text;
    case 1: {
      let out = '';
      for (let n = 5 + random(30); n > 0; n--) out += fragments[random(fragments.length)];
      return out;
    }
  }
  const from = text.lastIndexOf('\n', random(text.length)) + 1;
  const to = text.indexOf('\n', from + random(2048));
  return text.slice(from, to < 0 ? text.length : to);
}

function lex({ lexer }, source) {
  try {
    return lexer.parse(source);
  } catch (e) {
    return { error: e.loc ?? e.idx };
  }
}

(async () => {
  for (const { lexer } of builds) await lexer.init();
  const sources = [...peerFiles().values()];
  for (let i = 0; i < kInputs; i++) {
    const input = mutate(sample(sources[random(sources.length)]));
    const results = builds.map((build) => lex(build, input));
    assert.deepStrictEqual(results[1], results[0], `input ${i}: ${JSON.stringify(input)}`);
  }
})().catch((e) => {
  process.exitCode = 1;
  console.error(e);
});
