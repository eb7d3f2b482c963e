'use strict';
// vorn --expose-internals bench/cjs-lexer/lexers.js compiled|script|acorn MB <file>...
// The files, repeated to about MB megabytes, lexed file by file by the compiled
// lexer or by the script lexer, or parsed by the carried acorn, after one
// untimed round; prints the MB/s (MB of UTF-8 source).

const fs = require('fs');
const compiled = require('internal/deps/tarsel/dist/lexer');
const script = require('internal/deps/tarsel/lexer');
const acorn = require('internal/deps/acorn/acorn/dist/acorn');

function run(lex, sources, bytes, rounds) {
  // One warm-up round, so that every side is measured with its code compiled.
  for (const s of sources) lex(s);
  const start = process.hrtime.bigint();
  for (let r = 0; r < rounds; r++) {
    for (const s of sources) lex(s);
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(((bytes * rounds) / 1e6 / seconds).toFixed(2));
}

function parseWithAcorn(s) {
  try {
    acorn.parse(s, { ecmaVersion: 'latest', sourceType: 'script', allowHashBang: true,
                     allowReturnOutsideFunction: true });
  } catch {
    // A file acorn rejects still counts as read.
  }
}

(async () => {
  const [which, megabytes, ...files] = process.argv.slice(2);
  const sources = files.map((f) => fs.readFileSync(f, 'utf8'));
  const bytes = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  const rounds = Math.max(1, Math.round(megabytes * 1e6 / bytes));
  await compiled.init();
  const lexers = { compiled: compiled.parse, script: script.parse, acorn: parseWithAcorn };
  if (!lexers[which] || files.length === 0) {
    console.error('usage: lexers.js compiled|script|acorn MB <file>...');
    process.exit(2);
  }
  run(lexers[which], sources, bytes, rounds);
})();
