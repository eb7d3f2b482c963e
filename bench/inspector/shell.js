// The js102 side of bench/inspector: compute.js in a new global, watched by
// a Debugger with a script hook when scriptArgs[1] is "debugger"; prints
// the seconds of the run.
'use strict';
const source = read(scriptArgs[0]);
const g = newGlobal({ newCompartment: true });
if (scriptArgs[1] === 'debugger') {
  const dbg = new Debugger(g);
  dbg.onNewScript = () => {};
}
const start = performance.now();
g.evaluate(source, { fileName: 'compute.js' });
print(((performance.now() - start) / 1000).toFixed(6));
