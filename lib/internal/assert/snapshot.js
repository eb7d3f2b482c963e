'use strict';

// assert.snapshot(value, name): compares what `util.inspect` makes of a
// value with the text stored under `name` in the snapshot file beside the
// main script (its path with ".snapshot" appended). A name the file does
// not hold yet is recorded, as is every name with --update-assert-snapshot;
// the file is written once, when the process exits.
//
// The file is a JSON object from names to inspected texts, so that it
// diffs well in review and no text can be mistaken for a separator.

const {
  JSONParse,
  JSONStringify,
  ObjectEntries,
  SafeMap,
} = primordials;

const {
  codes: {
    ERR_ASSERT_SNAPSHOT_NOT_SUPPORTED,
  },
} = require('internal/errors');
const AssertionError = require('internal/assert/assertion_error');
const { inspect } = require('internal/util/inspect');
const { getOptionValue } = require('internal/options');
const { validateString } = require('internal/validators');
const { emitExperimentalWarning } = require('internal/util');

const kInspectOptions = {
  __proto__: null,
  colors: false,
  depth: Infinity,
  getters: true,
  maxArrayLength: Infinity,
  maxStringLength: Infinity,
  sorted: true,
};

let snapshotFile;
let entries;
let dirty = false;

function loadSnapshots() {
  const fs = require('fs');
  const mainScript = process.argv[1];
  if (typeof mainScript !== 'string' || mainScript === '') {
    throw new ERR_ASSERT_SNAPSHOT_NOT_SUPPORTED();
  }
  snapshotFile = `${require('path').resolve(mainScript)}.snapshot`;
  entries = new SafeMap();
  let text;
  try {
    text = fs.readFileSync(snapshotFile, 'utf8');
  } catch (err) {
    if (err?.code !== 'ENOENT') throw err;
  }
  if (text !== undefined) {
    for (const { 0: name, 1: value } of ObjectEntries(JSONParse(text))) {
      if (typeof value === 'string') entries.set(name, value);
    }
  }
  process.on('exit', writeSnapshots);
}

function writeSnapshots() {
  if (!dirty) return;
  const out = { __proto__: null };
  for (const { 0: name, 1: value } of entries) out[name] = value;
  require('fs').writeFileSync(snapshotFile, `${JSONStringify(out, null, 2)}\n`);
}

async function snapshot(value, name) {
  validateString(name, 'name');
  emitExperimentalWarning('assert.snapshot');
  if (entries === undefined) loadSnapshots();
  const actual = inspect(value, kInspectOptions);
  if (getOptionValue('--update-assert-snapshot') || !entries.has(name)) {
    entries.set(name, actual);
    dirty = true;
    return;
  }
  const expected = entries.get(name);
  if (actual !== expected) {
    throw new AssertionError({
      actual,
      expected,
      operator: 'strictEqual',
      stackStartFn: snapshot,
    });
  }
}

module.exports = snapshot;
