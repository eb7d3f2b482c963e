'use strict';
// A loader's globalPreload hook and its preload code talk over the port
// pair the loader hands them.
const common = require('../common');
const assert = require('assert');
const { spawnSync } = require('child_process');

const { write } = common.tempTree('esm-preload-port-');
const loader = write('loader.mjs', `
  export function globalPreload({ port }) {
    port.onmessage = (e) => port.postMessage(e.data * 2);
    return 'port.onmessage = (e) => { globalThis.doubled = e.data; port.close(); };' +
           'port.postMessage(21);';
  }`);
const main = write('main.mjs', 'setTimeout(() => console.log(globalThis.doubled), 100);');
const r = spawnSync(process.execPath, ['--no-warnings', '--experimental-loader', loader, main],
                    { encoding: 'utf8' });
assert.strictEqual(r.stderr, '');
assert.strictEqual(r.stdout, '42\n');
