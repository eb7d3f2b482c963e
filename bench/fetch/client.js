'use strict';
// vorn's side of bench/fetch, through the fetch library's global
// dispatcher: `client.js ORIGIN gets N PATH` sends N sequential GETs (each
// dispatched from the completion of the one before), `client.js ORIGIN
// body PATH` reads one body. Prints the body bytes read. Run with
// --expose-internals (the dispatcher's module is internal).

require('internal/deps/tolva/tolva');
const dispatcher = globalThis[Symbol.for('tolva.globalDispatcher.1')];
const [origin, mode, ...rest] = process.argv.slice(2);
let left = mode === 'gets' ? Number(rest[0]) : 1;
const path = mode === 'gets' ? rest[1] : rest[0];
let total = 0;

const handler = {
  onConnect() {},
  onHeaders() { return true; },
  onData(chunk) {
    total += chunk.length;
    return true;
  },
  onComplete() {
    if (--left > 0) get();
    else console.log(total);
  },
  onError(err) { throw err; },
};

function get() {
  dispatcher.dispatch({ origin, path, method: 'GET' }, handler);
}
get();
