'use strict';
// The fetch API's share of the cost, measured in one process:
//   vorn api_bench.js gets <url> <count> <in flight>   fetch GETs, read as text
//   vorn api_bench.js dispatch <url> <count> <in flight>  the same requests
//                                                   through the bare dispatcher
//   vorn api_bench.js gzip <url>                     one gzip-encoded body read
//                                                   with arrayBuffer()
//   vorn api_bench.js body <url>                     one body read chunk by
//                                                   chunk from res.body
//   vorn api_bench.js gunzip <file.gz>              the same bytes through a
//                                                   zlib stream alone: what
//                                                   decoding costs here
// Each prints one line: the mode, the count, the seconds taken, the body
// bytes and the process's CPU seconds (start-up included).

const [mode, url, countText = '10000', inFlightText = '1'] = process.argv.slice(2);
const count = +countText;
const inFlight = +inFlightText;

void globalThis.Headers;
const dispatcher = globalThis[Symbol.for('tolva.globalDispatcher.1')];

// One GET through the dispatcher with the headers fetch would send, the body
// gathered and decoded as fetch's text() does.
function dispatchGet(target) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    dispatcher.dispatch({
      origin: target.origin,
      path: target.pathname,
      method: 'GET',
      headers: ['accept', '*/*', 'accept-language', '*', 'user-agent', 'tolva',
                'accept-encoding', 'gzip, deflate'],
      maxRedirections: 0,
      bodyTimeout: 300000,
      headersTimeout: 300000,
    }, {
      onConnect() {},
      onHeaders() { return true; },
      onData(chunk) { chunks.push(chunk); return true; },
      onComplete() { resolve(Buffer.concat(chunks).toString()); },
      onError: reject,
    });
  });
}

async function many(one) {
  let next = 0;
  let bytes = 0;
  async function worker() {
    while (next < count) {
      next++;
      bytes += (await one()).length;
    }
  }
  const start = process.hrtime.bigint();
  await Promise.all(Array.from({ length: inFlight }, worker));
  return [Number(process.hrtime.bigint() - start) / 1e9, bytes];
}

(async () => {
  const target = mode === 'gunzip' ? null : new URL(url);
  let seconds;
  let bytes;
  if (mode === 'gets') {
    [seconds, bytes] = await many(async () => (await fetch(url)).text());
  } else if (mode === 'dispatch') {
    [seconds, bytes] = await many(() => dispatchGet(target));
  } else if (mode === 'gzip') {
    const start = process.hrtime.bigint();
    bytes = (await (await fetch(target)).arrayBuffer()).byteLength;
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  } else if (mode === 'body') {
    const start = process.hrtime.bigint();
    bytes = 0;
    for await (const chunk of (await fetch(target)).body) bytes += chunk.byteLength;
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  } else if (mode === 'gunzip') {
    const zlib = require('zlib');
    const input = require('fs').readFileSync(url);
    const start = process.hrtime.bigint();
    bytes = await new Promise((resolve, reject) => {
      const gunzip = zlib.createGunzip({ chunkSize: 65536 });
      let total = 0;
      gunzip.on('data', (chunk) => { total += chunk.length; });
      gunzip.on('end', () => resolve(total));
      gunzip.on('error', reject);
      let offset = 0;
      (function write() {
        while (offset < input.length) {
          const ok = gunzip.write(input.subarray(offset, offset + 65536));
          offset += 65536;
          if (!ok) return gunzip.once('drain', write);
        }
        gunzip.end();
      })();
    });
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
  const { user, system } = process.cpuUsage();
  const one = mode === 'gzip' || mode === 'gunzip' || mode === 'body';
  console.log(`${mode} ${one ? 1 : count} ${seconds.toFixed(3)} ${bytes} ` +
              `${((user + system) / 1e6).toFixed(3)}`);
})();
