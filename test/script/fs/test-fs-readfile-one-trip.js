'use strict';

// Whole-file reads by path in the callback and promise forms: a small
// regular file is opened, read and closed in one native request, anything
// else goes on through the stepwise reader. Both roads must give the same
// contents, errors and open flags, and leave no descriptor open.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { promisify } = require('util');
const { fresh, noLeak } = require('./tmpdir');

const dir = fresh('one-trip');
const step = 512 * 1024;

const readers = [
  ['readFile', promisify(fs.readFile)],
  ['promises.readFile', fs.promises.readFile],
];

function pattern(size) {
  const buf = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) buf[i] = (i * 13 + (i >> 9)) & 0xff;
  return buf;
}

(async () => {
  await noLeak('sizes', async () => {
    // Empty, the smallest, both sides of the one-request limit.
    for (const size of [0, 1, step - 1, step, step + 1]) {
      const file = path.join(dir, `size-${size}`);
      const data = pattern(size);
      fs.writeFileSync(file, data);
      for (const [name, read] of readers) {
        assert.deepStrictEqual(await read(file), data, `${name} ${size}`);
        assert.strictEqual(await read(file, { encoding: 'hex' }),
                           data.toString('hex'), `${name} ${size} hex`);
      }
    }
  });

  await noLeak('not regular', async () => {
    for (const [name, read] of readers) {
      assert.match(await read('/proc/self/status', 'utf8'), /^Name:/, name);
      assert.strictEqual((await read('/dev/null')).length, 0, name);
    }
  });

  await noLeak('flags', async () => {
    // [flag, contents before (null: no file), result, contents after]
    const cases = [
      ['r', 'abc', 'abc', 'abc'],
      ['a+', null, '', ''],
      ['a+', 'abc', 'abc', 'abc'],
      ['w+', 'abc', '', ''],
    ];
    for (const [name, read] of readers) {
      for (const [flag, before, result, after] of cases) {
        const file = path.join(dir, `flag-${name}-${flag}-${before}`);
        if (before !== null) fs.writeFileSync(file, before);
        assert.strictEqual(await read(file, { encoding: 'utf8', flag }),
                           result, `${name} ${flag}`);
        assert.strictEqual(fs.readFileSync(file, 'utf8'), after,
                           `${name} ${flag} after`);
      }
    }
  });

  await noLeak('errors', async () => {
    const existing = path.join(dir, 'existing');
    fs.writeFileSync(existing, 'x');
    // [path, options, code, syscall, path on the error]
    const cases = [
      [path.join(dir, 'missing'), undefined, 'ENOENT', 'open', true],
      [path.join(existing, 'below'), undefined, 'ENOTDIR', 'open', true],
      [existing, { flag: 'wx' }, 'EEXIST', 'open', true],
      [dir, undefined, 'EISDIR', 'read', false],
    ];
    for (const [name, read] of readers) {
      for (const [file, options, code, syscall, withPath] of cases) {
        await assert.rejects(read(file, options), (err) => {
          assert.strictEqual(err.code, code, `${name} ${file}`);
          assert.strictEqual(err.syscall, syscall, `${name} ${file}`);
          assert.strictEqual(err.path, withPath ? file : undefined,
                             `${name} ${file}`);
          return true;
        });
      }
    }
  });

  await noLeak('concurrent', async () => {
    // Many requests in flight at once each get their own file.
    const files = Array.from({ length: 40 }, (_, i) => {
      const file = path.join(dir, `many-${i}`);
      fs.writeFileSync(file, `file ${i}`);
      return file;
    });
    for (const [name, read] of readers) {
      const texts = await Promise.all(files.map((f) => read(f, 'utf8')));
      texts.forEach((text, i) => assert.strictEqual(text, `file ${i}`, name));
    }
  });
})().then(() => console.log('ok'));
