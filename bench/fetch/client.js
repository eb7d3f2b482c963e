'use strict';
// vorn's side of bench/fetch, through the fetch library's global
// dispatcher: `client.js ORIGIN gets N PATH` sends N sequential GETs,
// `client.js ORIGIN body PATH` reads one body. Prints the body bytes read.
// Run with --expose-internals (the dispatcher's module is internal).

require('internal/deps/tolva/tolva');
const dispatcher = globalThis[Symbol.for('tolva.globalDispatcher.1')];
const [origin, mode, ...rest] = process.argv.slice(2);

function get(path) {
  return new Promise((resolve, reject) => {
    let bytes = 0;
    dispatcher.dispatch({ origin, path, method: 'GET' }, {
      onConnect() {},
      onHeaders() { return true; },
      onData(chunk) { bytes += chunk.length; return true; },
      onComplete() { resolve(bytes); },
      onError: reject,
    });
  });
}

(async () => {
  let total = 0;
  if (mode === 'gets') {
    for (let i = Number(rest[0]); i > 0; i--) total += await get(rest[1]);
  } else {
    total = await get(rest[0]);
  }
  console.log(total);
})();
