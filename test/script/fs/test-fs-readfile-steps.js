'use strict';

// fs.promises.readFile of a regular file larger than one read step: without
// a signal all steps run in one native request, with one they run one by
// one. Both must give the whole file, stop early at a short file and report
// read errors the same way.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { fresh, noLeak } = require('./tmpdir');

const dir = fresh('steps');
const step = 512 * 1024;

function pattern(size) {
  const buf = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) buf[i] = (i * 7 + (i >> 11)) & 0xff;
  return buf;
}

// [label, options]
const modes = [
  ['no signal', undefined],
  ['signal', { signal: new AbortController().signal }],
];

(async () => {
  await noLeak('sizes', async () => {
    // One step and a byte, whole steps, a part step, many steps.
    for (const size of [step + 1, 2 * step, 3 * step - 1, 9 * step + 5]) {
      const file = path.join(dir, `size-${size}`);
      const data = pattern(size);
      fs.writeFileSync(file, data);
      for (const [label, options] of modes) {
        const got = await fs.promises.readFile(file, options);
        assert.strictEqual(got.length, size, `${label} ${size}`);
        assert.ok(got.equals(data), `${label} ${size}`);
        const fh = await fs.promises.open(file);
        try {
          assert.ok((await fh.readFile(options)).equals(data),
                    `${label} ${size} handle`);
        } finally {
          await fh.close();
        }
      }
    }
  });

  await noLeak('from a position', async () => {
    // A handle read on from its position gets less than the stat size.
    const size = 3 * step;
    const file = path.join(dir, 'position');
    const data = pattern(size);
    fs.writeFileSync(file, data);
    // [bytes read before, bytes readFile must return]
    const cases = [[10, size - 10], [step + 3, size - step - 3], [size, 0]];
    for (const [label, options] of modes) {
      for (const [skip, expected] of cases) {
        const fh = await fs.promises.open(file);
        try {
          await fh.read(Buffer.alloc(skip), 0, skip, null);
          const got = await fh.readFile(options);
          assert.strictEqual(got.length, expected, `${label} ${skip}`);
          assert.ok(got.equals(data.subarray(skip)), `${label} ${skip}`);
        } finally {
          await fh.close();
        }
      }
    }
  });

  await noLeak('errors', async () => {
    const file = path.join(dir, 'write-only');
    fs.writeFileSync(file, pattern(2 * step));
    for (const [label, options] of modes) {
      const fh = await fs.promises.open(file, 'a');
      try {
        await assert.rejects(fh.readFile(options), (err) => {
          assert.strictEqual(err.code, 'EBADF', label);
          assert.strictEqual(err.syscall, 'read', label);
          return true;
        });
      } finally {
        await fh.close();
      }
    }
  });
})().then(() => console.log('ok'));
