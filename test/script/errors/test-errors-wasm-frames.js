'use strict';

// WebAssembly frames in stacks: "wasm://wasm/<hash>:wasm-function[<index>]:
// 0x<offset>", and call sites that say the same.

const assert = require('assert');

// (import "m" "f" (func 0)); func 1: unreachable; func 2 (export "boom"):
// call 1; func 3 (export "callout"): call 0.
const bytes = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00,
  0x02, 0x07, 0x01, 0x01, 0x6d, 0x01, 0x66, 0x00, 0x00,
  0x03, 0x04, 0x03, 0x00, 0x00, 0x00,
  0x07, 0x12, 0x02,
  0x04, 0x62, 0x6f, 0x6f, 0x6d, 0x00, 0x02,
  0x07, 0x63, 0x61, 0x6c, 0x6c, 0x6f, 0x75, 0x74, 0x00, 0x03,
  0x0a, 0x0f, 0x03,
  0x03, 0x00, 0x00, 0x0b,              // unreachable at 0x36
  0x04, 0x00, 0x10, 0x01, 0x0b,        // call 1 at 0x3a
  0x04, 0x00, 0x10, 0x00, 0x0b,        // call 0 at 0x3f
]);

const wasm = new WebAssembly.Instance(new WebAssembly.Module(bytes), {
  m: { f() { throw new Error('from js'); } },
});

function thrown(fn) {
  try {
    fn();
  } catch (err) {
    return err;
  }
  assert.fail('did not throw');
}

function sitesOf(fn) {
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (err, sites) => sites;
  try {
    return thrown(fn).stack;
  } finally {
    Error.prepareStackTrace = saved;
  }
}

const kWasmFrame = /^ {4}at (wasm:\/\/wasm\/[0-9a-f]{8}):wasm-function\[(\d+)\]:(0x[0-9a-f]+)$/;

const cases = [
  // A trap inside wasm, two wasm frames deep.
  ['trap', WebAssembly.RuntimeError, () => wasm.exports.boom(), 0,
   [[1, '0x36'], [2, '0x3a']]],
  // A JS import throwing: its frame, then the wasm caller.
  ['import throws', Error, () => wasm.exports.callout(), 1, [[3, '0x3f']]],
];

for (const [name, type, run, skip, expected] of cases) {
  const err = thrown(run);
  assert.ok(err instanceof type, name);
  const lines = err.stack.split('\n').slice(1 + skip);
  const urls = new Set();
  expected.forEach(([index, offset], i) => {
    const match = kWasmFrame.exec(lines[i]);
    assert.ok(match, `${name}: ${lines[i]}`);
    urls.add(match[1]);
    assert.strictEqual(Number(match[2]), index, name);
    assert.strictEqual(match[3], offset, name);
  });
  assert.strictEqual(urls.size, 1, name);
  // Below the wasm frames, this script's frame again.
  assert.match(lines[expected.length], /test-errors-wasm-frames\.js:\d+:\d+\)?$/,
               name);

  // The call sites agree with the text.
  const sites = sitesOf(run).slice(skip);
  expected.forEach(([index, offset], i) => {
    const site = sites[i];
    assert.strictEqual(site.getFileName(), [...urls][0], name);
    assert.strictEqual(site.getScriptNameOrSourceURL(), [...urls][0], name);
    assert.strictEqual(site.getLineNumber(), 1, name);
    assert.strictEqual(site.getColumnNumber(), Number(offset) + 1, name);
    assert.strictEqual(site.getFunctionName(), null, name);
    assert.strictEqual(site.getTypeName(), null, name);
    assert.strictEqual(site.getPromiseIndex(), null, name);
    assert.strictEqual(site.isNative(), false, name);
    assert.strictEqual(site.isEval(), false, name);
    assert.strictEqual(site.isToplevel(), false, name);
    assert.strictEqual(String(site), lines[i].slice(7), name);
    assert.strictEqual(index, Number(/\[(\d+)\]/.exec(String(site))[1]), name);
  });
}
