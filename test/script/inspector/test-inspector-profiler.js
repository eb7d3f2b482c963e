'use strict';
// The Profiler and HeapProfiler domains of in-process sessions: precise
// coverage ranges and counts, CPU profiles, sampling heap profiles and
// heap snapshots.

const assert = require('assert');
const inspector = require('inspector');
const vm = require('vm');

const session = new inspector.Session();
session.connect();
const events = [];
session.on('inspectorNotification', (m) => events.push(m));

function post(method, params) {
  let reply;
  session.post(method, params, (error, result) => { reply = { error, result }; });
  assert.ok(reply, `${method} answered before post() returned`);
  return reply;
}
function ok(method, params) {
  const { error, result } = post(method, params);
  assert.ifError(error);
  return result;
}
const errorOf = (method, params) => post(method, params).error.message;

// Before Profiler.enable, and without a started coverage, the calls fail.
assert.strictEqual(errorOf('Profiler.startPreciseCoverage', {}),
                   'Inspector error -32000: Profiler is not enabled');
ok('Profiler.enable');
assert.strictEqual(errorOf('Profiler.takePreciseCoverage'),
                   'Inspector error -32000: Precise coverage has not been started.');
assert.strictEqual(errorOf('Profiler.stop'),
                   'Inspector error -32000: No recording profiles found');

// Coverage: each function as its text and count, then its block ranges
// as the text they begin with and their counts.
{
  const start = ok('Profiler.startPreciseCoverage', { callCount: true, detailed: true });
  assert.strictEqual(typeof start.timestamp, 'number');
  const cases = [
    ['branches',
     'function f(x) {\n  if (x > 2) {\n    return 1;\n  } else {\n    return 2;\n  }\n}\n' +
     'for (let i = 0; i < 5; i++) f(i);\n',
     { f: [5, [['return 1', 2], ['return 2', 3], ['}', 0]]] }],
    ['loops',
     'function sum(n) {\n  let s = 0;\n  for (let i = 0; i < n; i++) s += i;\n  return s;\n}\n' +
     'sum(3); sum(4);\n',
     // The engine counts a loop's first test twice on entry: the test's
     // count is not checked, the body's is.
     { sum: [2, [['i < n', null], ['i++', 7]]] }],
    ['closures',
     'function counter() {\n  let n = 0;\n  return () => ++n;\n}\n' +
     'const c = counter(); c(); c(); c();\n',
     { counter: [1, []], '': [3, []] }],
    // Positions after characters outside the BMP (two UTF-16 units each)
    // on the same line.
    ['astral',
     "'😀'; function f(x) {\n  if (x > 2) {\n    /* 😀 */ return 1;\n  } else {\n" +
     '    /* 😀🎉 */ return 2;\n  }\n}\nfor (let i = 0; i < 5; i++) f(i);\n',
     { f: [5, [['return 1', 2], ['return 2', 3], ['}', 0]]] }],
    ['uncalled',
     'function never() {\n  return 1;\n}\nfunction once() {}\nonce();\n',
     { never: [0, []], once: [1, []] }],
  ];
  for (const [name, source] of cases) {
    vm.runInThisContext(source, { filename: `coverage-${name}.js` });
  }
  const { result } = ok('Profiler.takePreciseCoverage');
  for (const [name, source, expected] of cases) {
    const script = result.find((s) => s.url.endsWith(`coverage-${name}.js`));
    assert.ok(script, name);
    const top = script.functions[0];
    assert.deepStrictEqual([top.functionName, top.ranges[0].startOffset, top.ranges[0].endOffset,
                            top.ranges[0].count], ['', 0, source.length, 1], name);
    for (const [fn, [count, blocks]] of Object.entries(expected)) {
      const entry = script.functions.slice(1).find((f) => f.functionName === fn);
      assert.ok(entry, `${name}: ${fn}`);
      const [range, ...rest] = entry.ranges;
      assert.strictEqual(range.count, count, `${name}: ${fn}`);
      if (fn) assert.match(source.slice(range.startOffset), new RegExp(`^function ${fn}`));
      assert.deepStrictEqual(
        rest.map((r) => [source.slice(r.startOffset, r.endOffset), r.count])
          .map(([text, n]) => {
            const block = blocks.find(([b]) => text.startsWith(b));
            return block ? [block[0], block[1] === null ? null : n] : [text, n];
          }),
        blocks, `${name}: ${fn}`);
    }
  }

  // A take reports what ran since the previous take.
  vm.runInThisContext('function again() {}\nagain(); again();', { filename: 'coverage-again.js' });
  const first = ok('Profiler.takePreciseCoverage').result;
  const calls = (r) => r.find((s) => s.url.endsWith('coverage-again.js'))
    .functions.find((f) => f.functionName === 'again').ranges[0].count;
  assert.strictEqual(calls(first), 2);
  assert.strictEqual(calls(ok('Profiler.takePreciseCoverage').result), 0);

  ok('Profiler.stopPreciseCoverage');
  assert.strictEqual(errorOf('Profiler.takePreciseCoverage'),
                     'Inspector error -32000: Precise coverage has not been started.');
}

// Without call counts, counts say only whether code ran.
{
  ok('Profiler.startPreciseCoverage', { callCount: false, detailed: false });
  vm.runInThisContext('function twice() {}\ntwice(); twice();', { filename: 'coverage-binary.js' });
  const script = ok('Profiler.takePreciseCoverage').result
    .find((s) => s.url.endsWith('coverage-binary.js'));
  const fn = script.functions.find((f) => f.functionName === 'twice');
  assert.deepStrictEqual([fn.ranges.length, fn.ranges[0].count, fn.isBlockCoverage], [1, 1, false]);
  ok('Profiler.stopPreciseCoverage');
}

// CPU profiles: every sample is a node, children know their parent once,
// and the deltas add up to the last sample's time within the span.
{
  ok('Profiler.setSamplingInterval', { interval: 200 });
  ok('Profiler.start');
  assert.strictEqual(errorOf('Profiler.setSamplingInterval', { interval: 100 }),
                     'Inspector error -32000: Cannot change sampling interval when profiling.');
  function spin(ms) {
    const end = Date.now() + ms;
    let x = 0;
    while (Date.now() < end) x += Math.sqrt(x + 1);
    return x;
  }
  spin(60);
  // A function placed after characters outside the BMP on its line.
  const astral = "'😀🎉'; function spinAstral(ms) { const end = Date.now() + ms; let x = 0;\n" +
                 '  while (Date.now() < end) x += Math.sqrt(x + 1); return x; }\nspinAstral(30);\n';
  vm.runInThisContext(astral, { filename: 'profile-astral.js' });
  const { profile } = ok('Profiler.stop');
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  assert.strictEqual(profile.nodes[0].callFrame.functionName, '(root)');
  const parents = new Map();
  for (const node of profile.nodes) {
    for (const child of node.children) {
      assert.ok(byId.has(child));
      assert.ok(!parents.has(child), 'one parent per node');
      parents.set(child, node.id);
    }
  }
  assert.strictEqual(parents.size, profile.nodes.length - 1);
  assert.ok(profile.samples.length > 20, `${profile.samples.length} samples`);
  assert.strictEqual(profile.samples.length, profile.timeDeltas.length);
  for (const id of profile.samples) assert.ok(byId.has(id));
  const hits = profile.nodes.reduce((n, node) => n + node.hitCount, 0);
  assert.strictEqual(hits, profile.samples.length);
  assert.ok(profile.timeDeltas.every((d) => d >= 0));
  const sum = profile.timeDeltas.reduce((a, b) => a + b, 0);
  assert.ok(profile.startTime + sum <= profile.endTime);
  assert.ok(profile.endTime - profile.startTime >= 60000);
  const spinNode = profile.nodes.find((n) => n.callFrame.functionName === 'spin');
  assert.ok(spinNode, 'the busy function was sampled');
  assert.ok(spinNode.callFrame.url.endsWith('test-inspector-profiler.js'));
  assert.match(spinNode.callFrame.scriptId, /^[1-9]\d*$/);
  assert.ok(spinNode.callFrame.lineNumber > 0);
  const astralNode = profile.nodes.find((n) => n.callFrame.functionName === 'spinAstral');
  assert.ok(astralNode, 'the busy function was sampled');
  const { lineNumber, columnNumber } = astralNode.callFrame;
  assert.ok(astral.split('\n')[lineNumber].startsWith('(ms)', columnNumber), `${lineNumber}:${columnNumber}`);
  ok('Profiler.disable');
}

// Sampling heap profiles see allocations; every sample names a node.
{
  ok('HeapProfiler.enable');
  ok('HeapProfiler.startSampling', { samplingInterval: 64 });
  const kept = [];
  function allocate() { for (let i = 0; i < 2000; i++) kept.push({ i }); }
  allocate();
  const { profile } = ok('HeapProfiler.stopSampling');
  assert.strictEqual(profile.head.callFrame.functionName, '(root)');
  const ids = new Set();
  const names = new Set();
  (function walk(node) {
    ids.add(node.id);
    names.add(node.callFrame.functionName);
    node.children.forEach(walk);
  })(profile.head);
  assert.ok(profile.samples.length > 0);
  for (const sample of profile.samples) assert.ok(ids.has(sample.nodeId));
  assert.ok(names.has('allocate'));
  assert.strictEqual(errorOf('HeapProfiler.stopSampling'),
                     'Inspector error -32000: Sampling heap profiler is not started');
}

// Heap snapshots arrive as chunks of one JSON text, after the progress.
{
  events.length = 0;
  ok('HeapProfiler.takeHeapSnapshot', { reportProgress: true });
  const progress = events.filter((e) => e.method === 'HeapProfiler.reportHeapSnapshotProgress');
  const chunks = events.filter((e) => e.method === 'HeapProfiler.addHeapSnapshotChunk');
  assert.ok(progress.length > 0 && progress.at(-1).params.finished);
  assert.ok(events.indexOf(progress.at(-1)) < events.indexOf(chunks[0]));
  const snapshot = JSON.parse(chunks.map((e) => e.params.chunk).join(''));
  assert.ok(snapshot.snapshot.meta.node_fields.includes('name'));
  assert.ok(snapshot.nodes.length > 0);
}
session.disconnect();
