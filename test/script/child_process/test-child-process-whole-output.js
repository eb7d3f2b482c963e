'use strict';
// Nothing is lost: 100 MiB through a child and back, every byte counted by
// a hash, and no descriptor left open in this process afterwards.

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const { mustCall } = require('../common.js');

const size = 100 * 1024 * 1024;
const generator = `yes 'the same line of text, again' | head -c ${size}`;
const expected = cp.execSync(`${generator} | sha256sum`, { encoding: 'utf8' });

const openFds = () => fs.readdirSync('/proc/self/fd').length;
// Counted once the first children ran, so that descriptors opened once for
// good by their first use are not taken for leaks.
let before;

// The generator exits as soon as it wrote its last byte; the hash reads what
// we forward with back-pressure.
const source = cp.spawn('/bin/sh', ['-c', generator]);
const sink = cp.spawn('sha256sum');
source.stdout.pipe(sink.stdin);
let received = 0;
source.stdout.on('data', (chunk) => { received += chunk.length; });
let sum = '';
sink.stdout.setEncoding('utf8').on('data', (d) => { sum += d; });

// Handles closed in the last callbacks are released after this turn's
// immediates, so descriptors are counted on the next turn.
function afterTurn(fn) {
  setImmediate(() => setImmediate(fn));
}

let closed = 0;
function check() {
  if (++closed < 2) return;
  assert.strictEqual(received, size);
  assert.strictEqual(sum, expected);
  afterTurn(() => {
    before = openFds();
    manyChildren();
  });
}

// Many short children of every kind, then the count again.
function manyChildren() {
  let left = 30;
  const next = mustCall(() => {
    if (--left > 0) return;
    afterTurn(mustCall(() => assert.strictEqual(openFds(), before)));
  }, 30);
  for (let i = 0; i < 10; i++) {
    cp.exec('printf x', next);
    cp.spawn('cat', { stdio: ['pipe', 'pipe', 'ignore'] }).on('close', next).stdin.end('y');
    const child = cp.fork(path.join(__dirname, '../../fixtures/child-process/echo.js'));
    child.on('close', next);
    child.disconnect();
  }
}
source.on('close', mustCall(check));
sink.on('close', mustCall(check));
