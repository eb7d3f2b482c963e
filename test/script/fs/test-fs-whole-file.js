'use strict';

// Whole-file reads and writes in the synchronous and callback forms: sizes
// around the step lengths, files of unknown size, caller's descriptors,
// encodings, aborts; none leaves a descriptor open.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { promisify } = require('util');
const { fresh, noLeak } = require('./tmpdir');

const dir = fresh('whole');

function pattern(size) {
  const buf = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) buf[i] = (i * 7 + (i >> 8)) & 0xff;
  return buf;
}

const readFileCb = promisify(fs.readFile);
const writeFileCb = promisify(fs.writeFile);
const appendFileCb = promisify(fs.appendFile);

// Both forms of each operation, called alike.
const readers = [
  ['readFileSync', async (...args) => fs.readFileSync(...args)],
  ['readFile', readFileCb],
];
const writers = [
  ['writeFileSync', async (...args) => fs.writeFileSync(...args)],
  ['writeFile', writeFileCb],
];

// Sizes: empty, small, exactly one unknown-size chunk, just above one read
// step, several read steps.
const sizes = [0, 1, 8192, 65536, 512 * 1024 + 1, 3 * 1024 * 1024 + 17];

(async () => {
  await noLeak('round trip', async () => {
    for (const size of sizes) {
      const data = pattern(size);
      for (const [wname, write] of writers) {
        for (const [rname, read] of readers) {
          const file = path.join(dir, `rt-${size}`);
          await write(file, data);
          assert.deepStrictEqual(await read(file), data, `${wname}/${rname} ${size}`);
          assert.strictEqual(await read(file, 'latin1'), data.toString('latin1'),
                             `${rname} ${size} latin1`);
        }
      }
    }
  });

  await noLeak('encodings', async () => {
    // [data, options, bytes on disk]
    const cases = [
      ['68656c6c6f', 'hex', 'hello'],
      ['aGk=', { encoding: 'base64' }, 'hi'],
      ['é', undefined, 'é'],
      ['é', 'latin1', Buffer.from([0xe9])],
      [new Uint16Array([0x6968]), undefined, 'hi'],
    ];
    for (const [data, options, bytes] of cases) {
      for (const [name, write] of writers) {
        const file = path.join(dir, 'enc');
        await write(file, data, options);
        assert.deepStrictEqual(fs.readFileSync(file), Buffer.from(bytes),
                               `${name} ${options}`);
      }
    }
  });

  await noLeak('unknown size', async () => {
    // A virtual file reports size 0 and still has contents.
    for (const [name, read] of readers) {
      const text = await read('/proc/self/status', 'utf8');
      assert.match(text, /^Name:/, name);
      assert.match(text, /\nPid:\s+\d+\n/, name);
    }
  });

  await noLeak('caller descriptors', async () => {
    const file = path.join(dir, 'fd');
    fs.writeFileSync(file, 'abcdef');
    for (const [name, read] of readers) {
      const fd = fs.openSync(file, 'r');
      fs.readSync(fd, Buffer.alloc(2), 0, 2, null);
      // Reads from the descriptor's current position and leaves it open.
      assert.strictEqual(await read(fd, 'utf8'), 'cdef', name);
      assert.strictEqual(fs.fstatSync(fd).size, 6, name);
      fs.closeSync(fd);
    }
    // appendFile on a descriptor ignores the flag: 'w' truncates nothing.
    const fd = fs.openSync(file, 'a');
    await appendFileCb(fd, 'XY', { flag: 'w' });
    fs.appendFileSync(fd, 'Z', { flag: 'w' });
    fs.closeSync(fd);
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'abcdefXYZ');
    fs.appendFileSync(file, '!');
    await appendFileCb(file, '?');
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'abcdefXYZ!?');

    // A descriptor that is not open: the fstat error, in both forms.
    assert.throws(() => fs.readFileSync(1022), { code: 'EBADF', syscall: 'fstat' });
    await assert.rejects(readFileCb(1022), { code: 'EBADF', syscall: 'fstat' });
  });

  await noLeak('aborts', async () => {
    const controller = new AbortController();
    controller.abort('why');
    const { signal } = controller;
    const file = path.join(dir, 'never');
    await assert.rejects(readFileCb(file, { signal }),
                         { name: 'AbortError', cause: 'why' });
    await assert.rejects(writeFileCb(file, 'x', { signal }), { name: 'AbortError' });
    // Nothing was opened, so nothing was created.
    assert.strictEqual(fs.existsSync(file), false);

    // An abort between the steps of a large read ends it.
    const big = path.join(dir, 'big');
    fs.writeFileSync(big, pattern(4 * 1024 * 1024));
    const late = new AbortController();
    const pending = readFileCb(big, { signal: late.signal });
    process.nextTick(() => late.abort());
    await assert.rejects(pending, { name: 'AbortError' });
  });

  await noLeak('too large', async () => {
    // A sparse file just above the largest single read is refused before
    // any buffer is allocated, in every form, and its descriptor closed.
    const huge = path.join(dir, 'huge');
    fs.writeFileSync(huge, '');
    fs.truncateSync(huge, 2 ** 31);
    const tooLarge = {
      code: 'ERR_FS_FILE_TOO_LARGE',
      name: 'RangeError',
      message: `File size (${2 ** 31}) is greater than 2 GiB`,
    };
    assert.throws(() => fs.readFileSync(huge), tooLarge);
    await assert.rejects(readFileCb(huge), tooLarge);
    await assert.rejects(fs.promises.readFile(huge), tooLarge);
    fs.unlinkSync(huge);
  });

  await noLeak('truncate', async () => {
    const file = path.join(dir, 'trunc');
    // [length, size after]
    const cases = [[3, 3], [-5, 0], [undefined, 0], [10, 10]];
    for (const [len, size] of cases) {
      fs.writeFileSync(file, 'abcdef');
      fs.truncateSync(file, len);
      assert.strictEqual(fs.statSync(file).size, size, `sync ${len}`);
      fs.writeFileSync(file, 'abcdef');
      await promisify(fs.truncate)(file, len);
      assert.strictEqual(fs.statSync(file).size, size, `callback ${len}`);
    }
  });
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
