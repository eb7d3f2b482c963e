'use strict';
// Flags: --expose-internals

// Heap snapshots to files (generated names, paths of every kind, 0600,
// failures with their syscall and path), as a stream (64 KiB pieces of
// JSON), and the embedder graph's records.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const v8 = require('v8');
const { internalBinding } = require('internal/test/binding');
const { tempTree, mustCall } = require('../common');

const tmp = tempTree('vorn-heap-');

class HeapSnapshotMarker {}
const markers = [new HeapSnapshotMarker(), new HeapSnapshotMarker(),
                 new HeapSnapshotMarker()];

// Counts the objects named `name` in a parsed snapshot.
function countObjects(snapshot, name) {
  const { meta } = snapshot.snapshot;
  const fields = meta.node_fields.length;
  const objectType = meta.node_types[0].indexOf('object');
  let count = 0;
  for (let i = 0; i < snapshot.nodes.length; i += fields) {
    if (snapshot.nodes[i] === objectType &&
        snapshot.strings[snapshot.nodes[i + 1]] === name) {
      count++;
    }
  }
  return count;
}

function readSnapshot(file) {
  return JSON.parse(fs.readFileSync(file, 'latin1'));
}

// No argument: a generated name in the current directory, the sequence
// number growing with each file.
{
  const cwd = process.cwd();
  process.chdir(tmp.root);
  try {
    const names = [v8.writeHeapSnapshot(), v8.writeHeapSnapshot()];
    const pattern = new RegExp(
      `^Heap\\.(\\d{8})\\.(\\d{6})\\.${process.pid}\\.0\\.(\\d{3})\\.heapsnapshot$`);
    const sequence = names.map((name) => {
      const match = pattern.exec(name);
      assert.ok(match, name);
      return Number(match[3]);
    });
    assert.strictEqual(sequence[1], sequence[0] + 1);
    for (const name of names) {
      const file = path.join(tmp.root, name);
      assert.strictEqual(fs.statSync(file).mode & 0o777, 0o600);
      assert.strictEqual(countObjects(readSnapshot(file), 'HeapSnapshotMarker'),
                         markers.length);
    }
  } finally {
    process.chdir(cwd);
  }
}

// Paths as strings, Buffers and file URLs; the result is the argument,
// a URL as its path. An existing file is replaced.
{
  const file = path.join(tmp.root, 'given.heapsnapshot');
  fs.writeFileSync(file, 'x'.repeat(100), { mode: 0o644 });
  const buffer = Buffer.from(file);
  const cases = [
    [file, file],
    [buffer, buffer],
    [pathToFileURL(file), file],
  ];
  for (const [argument, result] of cases) {
    assert.strictEqual(v8.writeHeapSnapshot(argument), result);
    readSnapshot(file);
  }
  // Replaced, not re-created: the mode stays the file's own.
  assert.strictEqual(fs.statSync(file).mode & 0o777, 0o644);
}

// Bad paths and unwritable places.
{
  for (const bad of [1, {}, null, true]) {
    assert.throws(() => v8.writeHeapSnapshot(bad), {
      code: 'ERR_INVALID_ARG_TYPE',
    });
  }
  assert.throws(() => v8.writeHeapSnapshot('a\0b'), {
    code: 'ERR_INVALID_ARG_VALUE',
  });
  const missing = path.join(tmp.root, 'no-such-dir', 'x.heapsnapshot');
  assert.throws(() => v8.writeHeapSnapshot(missing), {
    code: 'ENOENT', syscall: 'open', path: missing,
  });
  if (process.getuid() !== 0) {
    const locked = path.join(tmp.root, 'locked');
    fs.mkdirSync(locked, { mode: 0o500 });
    const target = path.join(locked, 'x.heapsnapshot');
    assert.throws(() => v8.writeHeapSnapshot(target), {
      code: 'EACCES', syscall: 'open', path: target,
    });
  }
  // A full disk fails the writes, not the open: the error says so.
  if (fs.existsSync('/dev/full')) {
    assert.throws(() => v8.writeHeapSnapshot('/dev/full'), {
      code: 'ENOSPC', syscall: 'write', path: '/dev/full',
    });
  }
}

// The stream: JSON in pieces of at most 64 KiB, then the end and close.
{
  const stream = v8.getHeapSnapshot();
  const pieces = [];
  stream.on('data', (piece) => {
    assert.ok(piece.length <= 65536, `${piece.length}`);
    pieces.push(piece);
  });
  stream.on('end', mustCall(() => {
    assert.ok(pieces.length > 1);
    const snapshot = JSON.parse(Buffer.concat(pieces).toString('latin1'));
    assert.strictEqual(countObjects(snapshot, 'HeapSnapshotMarker'),
                       markers.length);
  }));
  stream.on('close', mustCall());
}

// The embedder graph: records whose edges lead to records of the same
// array, script values once each, unnamed edges numbered per source.
{
  const { buildEmbedderGraph } = internalBinding('heap_utils');
  const graph = buildEmbedderGraph();
  assert.ok(Array.isArray(graph) && graph.length > 0);
  const records = new Set(graph);
  const values = new Set();
  for (const record of graph) {
    assert.deepStrictEqual(
      Object.keys(record).filter((k) => k !== 'value' && k !== 'wraps'),
      ['name', 'isRoot', 'size', 'edges']);
    assert.strictEqual(typeof record.name, 'string');
    assert.strictEqual(typeof record.isRoot, 'boolean');
    assert.strictEqual(typeof record.size, 'number');
    if ('value' in record) {
      assert.strictEqual(record.name, '<JS Node>');
      assert.ok(!values.has(record.value), 'a value reached twice');
      values.add(record.value);
    }
    if ('wraps' in record) assert.ok(records.has(record.wraps));
    let unnamed = 0;
    for (const edge of record.edges) {
      assert.ok(records.has(edge.to));
      if (typeof edge.name === 'number') assert.strictEqual(edge.name, unnamed++);
      else assert.strictEqual(typeof edge.name, 'string');
    }
  }
  const names = graph.map((record) => record.name);
  assert.ok(names.includes('Vorn / Environment'), names.join());
  // A native object and its script object point at each other.
  const wrapped = graph.find((record) => record.edges.some((e) => e.name === 'wrapped'));
  assert.ok(wrapped);
  const script = wrapped.edges.find((e) => e.name === 'wrapped').to;
  assert.ok(script.edges.some((e) => e.name === 'wrapper' && e.to === wrapped));
}
