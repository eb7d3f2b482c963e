'use strict';
// The cost of compiling one module function at a time, the part of a
// require that no loader can share between files: the texts of the require
// tree's modules compiled one by one, by `new Function` (the peer's way)
// and, in vorn, also by the binding call the loader makes, each text fresh:
//   js102 bench/require/compile.js
//   vorn --expose-internals --no-warnings bench/require/compile.js
// Prints microseconds per compile, the best of seven rounds of 2,000.
const inShell = typeof print === 'function' && typeof os === 'object';
const now = inShell ? () => performance.now() * 1000 :
  () => Number(process.hrtime.bigint()) / 1000;
const log = inShell ? print : console.log;
const params = ['exports', 'require', 'module', '__filename', '__dirname'];
const ways = [['new Function', (text) => new Function(...params, text)]];
if (!inShell) {
  const { internalBinding } = require('internal/test/binding');
  const contextify = internalBinding('contextify');
  const none = Object.freeze([]);
  ways.push(['the loader\'s compileFunction', (text, filename) =>
    contextify.compileFunction(text, filename, 0, 0, undefined, false,
                               undefined, none, params)]);
}
for (let way = 0; way < ways.length; way++) {
  const [name, compile] = ways[way];
  log(`${inShell ? 'js102' : 'vorn'} ${name}: ` +
      `${best(compile, way).toFixed(1)} us a module`);
}

function best(compile, tag) {
  const count = 2000;
  let least = Infinity;
  for (let round = 0; round < 7; round++) {
    // Texts new to each round and way, as every module's is.
    const texts = [];
    for (let m = 0; m < count; m++) {
      const next = m + 1 < count ? `require('./m${m + 1}.js')` : 'null';
      texts.push(`'use strict';\nconst next = ${next};\n` +
        `function value(x) { return x * ${m} + ` +
        '(next ? next.value(x) : 0); }\n' +
        `module.exports = { id: 'way${tag}/pkg${round}/m${m}', value, ` +
        'depth: next ? next.depth + 1 : 1 };\n');
    }
    const start = now();
    for (let m = 0; m < count; m++) {
      compile(texts[m], `/tree/vorn_modules/pkg${round}/m${m}.js`);
    }
    least = Math.min(least, (now() - start) / count);
  }
  return least;
}
