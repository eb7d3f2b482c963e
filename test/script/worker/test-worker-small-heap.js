'use strict';
// Flags: --gc-stress

// Workers with the smallest heaps, collected at every turn, run to their
// end: being near the limit is being at it, not at four fifths of it.

const assert = require('assert');
const { Worker } = require('worker_threads');

const limits = [
  { maxOldGenerationSizeMb: 1, maxYoungGenerationSizeMb: 2 },
  { maxOldGenerationSizeMb: 2 },
  { maxOldGenerationSizeMb: 4, maxYoungGenerationSizeMb: 1 },
];

(async () => {
  for (const resourceLimits of limits) {
    const result = await new Promise((resolve) => {
      const w = new Worker(`
        const kept = [];
        for (let i = 0; i < 1000; i++) kept.push({ i, text: 'item ' + i });
        require('worker_threads').parentPort.postMessage(kept.length);
      `, { eval: true, resourceLimits });
      let message;
      w.on('message', (m) => { message = m; });
      w.on('error', (error) => resolve({ error }));
      w.on('exit', (code) => resolve({ code, message }));
    });
    assert.strictEqual(result.error, undefined,
                       `${JSON.stringify(resourceLimits)}: ${result.error}`);
    assert.deepStrictEqual(result, { code: 0, message: 1000 });
  }
})().then(() => {}, (error) => { console.error(error); process.exit(1); });
