// The js102 side of bench/vm: the engine doing what each vm measurement
// does, with no runtime around it; prints the seconds the loop took.
//   js102 shell.js newGlobal N | inGlobal N | inGlobalNoGlobals N | busy N
'use strict';
const [what, count] = [scriptArgs[0], +scriptArgs[1]];

// The same expressions as vm_bench.js.
const busy =
  '(() => { let s = 0; for (let i = 0; i < 400000; i++) s += i % 7; return s; })()';

function timed(fn) {
  const start = performance.now();
  fn();
  print((performance.now() - start) / 1000);
}

switch (what) {
  case 'newGlobal':
    timed(() => {
      for (let i = 0; i < count; i++) newGlobal();
    });
    break;
  case 'inGlobal':
  case 'inGlobalNoGlobals': {
    // The statement compiled once in a second global and run there: a
    // context's script run with no interception of its global names.
    const global = newGlobal();
    global.x = 0;
    const body = what === 'inGlobal' ? 'x = (x + 1) | 0' : '(1 + 1) | 0';
    const run = global.eval(`(function () { return ${body}; })`);
    timed(() => {
      for (let i = 0; i < count; i++) run();
    });
    break;
  }
  case 'busy': {
    const run = new Function(`return ${busy};`);
    timed(() => {
      for (let i = 0; i < count; i++) run();
    });
    break;
  }
  default:
    throw new Error(`unknown measurement ${what}`);
}
