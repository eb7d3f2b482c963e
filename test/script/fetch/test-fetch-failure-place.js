'use strict';

// A fetch that fails reports the caller's place: the rejection comes on a
// later tick, but its stack names the line that called fetch, and an
// uncaught one prints no source block without a place (no "undefined:0").

const assert = require('assert');
const net = require('net');
const { spawnSync } = require('child_process');
const { mustCall, tempTree, exitingChildEnv } = require('../common');

const tree = tempTree('vorn-fetch-place-');

const server = net.createServer();
server.listen(0, '127.0.0.1', mustCall(() => {
  const url = `http://127.0.0.1:${server.address().port}/`;
  server.close(mustCall(() => {
    const caught = tree.write('caught.mjs',
                              'try {\n' +
                              `  await fetch(${JSON.stringify(url)});\n` +
                              '} catch (e) { console.log(e.stack); }\n');
    let r = spawnSync(process.execPath, [caught], { encoding: 'utf8' });
    assert.strictEqual(r.status, 0, r.stderr);
    assert.match(r.stdout,
                 /^TypeError: fetch failed\n {4}at file:\/\/\S+caught\.mjs:2:9\n/);

    const uncaught = tree.write('uncaught.mjs',
                                `await fetch(${JSON.stringify(url)});\n`);
    r = spawnSync(process.execPath, [uncaught],
                  { encoding: 'utf8', env: exitingChildEnv() });
    assert.strictEqual(r.status, 1, r.stderr);
    assert.doesNotMatch(r.stderr, /undefined:0|^\^$/m);
    assert.match(r.stderr,
                 /^TypeError: fetch failed\n {4}at file:\/\/\S+uncaught\.mjs:1:7\n/m);
  }));
}));
