'use strict';
// The "workers" section: each running worker's own report, nested workers
// inside their parent's, and workers that end while the report is taken.
const assert = require('assert');
const { Worker } = require('worker_threads');
const { mustCall } = require('../common');

const idle = `
  const { parentPort, Worker } = require('worker_threads');
  const timer = setInterval(() => {}, 1000);
  parentPort.on('message', (m) => {
    if (m === 'stop') { clearInterval(timer); parentPort.close(); }
    // Busy for a moment, then gone: the report may catch it either side.
    if (m === 'exit') { const t = Date.now(); while (Date.now() - t < 20); process.exit(0); }
  });
  if (process.env.NESTED) {
    const w = new Worker('setInterval(() => {}, 1000)', { eval: true, env: {} });
    w.on('online', () => parentPort.postMessage('online'));
  } else {
    parentPort.postMessage('online');
  }
`;

function start(env = {}) {
  const w = new Worker(idle, { eval: true, env });
  return new Promise((resolve) => w.once('message', () => resolve(w)));
}

async function main() {
  const workers = await Promise.all([start(), start(), start({ NESTED: '1' })]);
  const ids = workers.map((w) => w.threadId).sort();

  for (const compact of [false, true]) {
    process.report.compact = compact;
    const doc = process.report.getReport();
    assert.strictEqual(doc.workers.length, 3);
    assert.deepStrictEqual(doc.workers.map((r) => r.header.threadId).sort(), ids);
    for (const r of doc.workers) {
      assert.strictEqual(r.header.event, 'Worker thread subreport');
      assert.strictEqual(r.header.trigger, 'GetReport');
      assert.strictEqual(r.header.filename, null);
      assert.strictEqual(r.libuv.at(-1).type, 'loop');
    }
    const nested = doc.workers.find((r) => r.workers.length > 0);
    assert.ok(nested, 'the nested worker reports inside its parent');
    assert.strictEqual(nested.workers[0].header.event, 'Worker thread subreport');
  }
  process.report.compact = false;

  // One worker ends as the report runs, another was told to stop before it:
  // the report completes with whoever could still answer.
  for (let round = 0; round < 5; round++) {
    const [a, b, c] = await Promise.all([start(), start(), start()]);
    a.terminate();
    b.postMessage('exit');
    const doc = process.report.getReport();
    const count = doc.workers.length;
    assert.ok(count >= 4 && count <= 6, String(count));
    assert.ok(doc.workers.some((r) => r.header.threadId === c.threadId));
    await Promise.all([a, b].map((w) => new Promise((resolve) => w.once('exit', resolve))));
    assert.strictEqual(process.report.getReport().workers.length, 4);
    c.postMessage('stop');
    await new Promise((resolve) => c.once('exit', resolve));
  }

  // Workers still starting: reported once their environment runs, skipped
  // before; either way the report completes.
  for (let round = 0; round < 5; round++) {
    const starting = [1, 2, 3].map(() => new Worker('setTimeout(() => {}, 20)', { eval: true }));
    for (let i = 0; i < 3; i++) {
      const count = process.report.getReport().workers.length;
      assert.ok(count >= 3 && count <= 6, String(count));
    }
    await Promise.all(starting.map((w) => new Promise((resolve) => w.once('exit', resolve))));
  }

  for (const w of workers) w.terminate();
}

main().then(mustCall());
