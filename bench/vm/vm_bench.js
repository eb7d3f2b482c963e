'use strict';
// The vm measurements of bench/vm/run.sh; each prints the seconds the
// loop took, timed inside the process.
//   vorn vm_bench.js createContext N
//   vorn vm_bench.js runInContext N | runInContextNoGlobals N |
//                    runInThisContext N
//   vorn vm_bench.js timeout N | noTimeout N

const vm = require('vm');
const [what, countText] = process.argv.slice(2);
const count = Number(countText);

function timed(fn) {
  const start = process.hrtime.bigint();
  fn();
  console.log(Number(process.hrtime.bigint() - start) / 1e9);
}

// About 1 ms of work on this machine's class of core.
const busy =
  '(() => { let s = 0; for (let i = 0; i < 400000; i++) s += i % 7; return s; })()';

switch (what) {
  case 'createContext':
    timed(() => {
      for (let i = 0; i < count; i++) vm.createContext();
    });
    break;
  case 'runInContext':
  case 'runInContextNoGlobals': {
    // Without globals only the run itself is measured: the floor under
    // the interceptor calls of every global name a script touches.
    const script = new vm.Script(
      what === 'runInContext' ? 'x = (x + 1) | 0' : '(1 + 1) | 0');
    const context = vm.createContext({ x: 0 });
    timed(() => {
      for (let i = 0; i < count; i++) script.runInContext(context);
    });
    break;
  }
  case 'runInThisContext': {
    globalThis.x = 0;
    const script = new vm.Script('x = (x + 1) | 0');
    timed(() => {
      for (let i = 0; i < count; i++) script.runInThisContext();
    });
    break;
  }
  case 'timeout':
  case 'noTimeout': {
    const script = new vm.Script(busy);
    const options = what === 'timeout' ? { timeout: 1000 } : {};
    timed(() => {
      for (let i = 0; i < count; i++) script.runInThisContext(options);
    });
    break;
  }
  default:
    throw new Error(`unknown measurement ${what}`);
}
