'use strict';

// assert.snapshot: values are compared with the texts stored beside the
// main script; new names are recorded and the file is written at exit.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const os = require('os');
const { mustCall } = require('../common');

// Removed by the last exit listener, after the module wrote its file.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'snapshot-'));
// The snapshot file follows the main script's path; point it at a copy.
const main = path.join(root, 'main.js');
const file = `${main}.snapshot`;
fs.writeFileSync(file, JSON.stringify({
  stored: "{ a: 1, b: [ 'x' ] }",
  changed: "'old'",
}));
process.argv[1] = main;

process.on('warning', mustCall((w) => assert.strictEqual(w.name, 'ExperimentalWarning')));

(async () => {
  // Keys are sorted, so property order does not matter.
  await assert.snapshot({ b: ['x'], a: 1 }, 'stored');
  await assert.rejects(assert.snapshot('new', 'changed'), {
    code: 'ERR_ASSERTION',
    actual: "'new'",
    expected: "'old'",
  });
  await assert.snapshot(new Map([[1, { deep: { deeper: { deepest: [1] } } }]]), 'recorded');
  await assert.snapshot(new Map([[1, { deep: { deeper: { deepest: [1] } } }]]), 'recorded');
  await assert.rejects(assert.snapshot(1, 2), { code: 'ERR_INVALID_ARG_TYPE' });
})().then(mustCall());

process.on('exit', () => {
  // Written by the module's own exit listener, which ran first.
  assert.deepStrictEqual(JSON.parse(fs.readFileSync(file, 'utf8')), {
    stored: "{ a: 1, b: [ 'x' ] }",
    changed: "'old'",
    recorded: 'Map(1) {\n  1 => {\n    deep: { deeper: { deepest: [ 1 ] } }\n  }\n}',
  });
  fs.rmSync(root, { recursive: true, force: true });
});
