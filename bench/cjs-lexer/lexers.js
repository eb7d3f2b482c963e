'use strict';
// vorn --expose-internals bench/cjs-lexer/lexers.js <file>...
// The files, repeated to about 50 MB, lexed file by file by the compiled
// lexer and by the script lexer, and parsed by the carried acorn; prints
// each one's MB/s (MB of UTF-8 source).

const fs = require('fs');
const compiled = require('internal/deps/tarsel/dist/lexer');
const script = require('internal/deps/tarsel/lexer');
const acorn = require('internal/deps/acorn/acorn/dist/acorn');

const kTargetBytes = 50e6;

function run(label, lex, sources, bytes, rounds) {
  // One warm-up round, so that every side is measured with its code compiled.
  for (const s of sources) lex(s);
  const start = process.hrtime.bigint();
  for (let r = 0; r < rounds; r++) {
    for (const s of sources) lex(s);
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const rate = (bytes * rounds) / 1e6 / seconds;
  console.log(`${label.padEnd(28)} ${rate.toFixed(1).padStart(8)} MB/s`);
  return rate;
}

(async () => {
  const files = process.argv.slice(2);
  const sources = files.map((f) => fs.readFileSync(f, 'utf8'));
  const bytes = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  const rounds = Math.max(1, Math.round(kTargetBytes / bytes));
  console.log(`${files.length} files, ${(bytes / 1e3).toFixed(0)} kB x ${rounds} rounds ` +
              `= ${(bytes * rounds / 1e6).toFixed(1)} MB`);
  await compiled.init();
  const wasm = run('vorn compiled lexer (wasm)', compiled.parse, sources, bytes, rounds);
  const js = run('vorn script lexer', script.parse, sources, bytes, rounds);
  const parser = run('acorn.parse (latest)', (s) => {
    try {
      acorn.parse(s, { ecmaVersion: 'latest', sourceType: 'script', allowHashBang: true,
                       allowReturnOutsideFunction: true });
    } catch {
      // A file acorn rejects still counts as read.
    }
  }, sources, bytes, rounds);
  console.log(`compiled / acorn: ${(wasm / parser).toFixed(1)}x (target >= 10x)`);
  console.log(`script / acorn:   ${(js / parser).toFixed(1)}x (target >= 3x)`);
})();
