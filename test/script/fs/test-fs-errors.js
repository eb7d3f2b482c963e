'use strict';

// A failed operation reports the same error in all three forms: the libuv
// message with the system call and the path (and destination), errno, code,
// syscall, path and dest as properties.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { fresh, noLeak } = require('./tmpdir');
const { mustCall } = require('../common');

const dir = fresh('errors');
const missing = path.join(dir, 'missing');
const file = path.join(dir, 'file');
const other = path.join(dir, 'other');
fs.writeFileSync(file, 'x');
fs.writeFileSync(other, 'y');
fs.mkdirSync(path.join(dir, 'full'));
fs.writeFileSync(path.join(dir, 'full', 'child'), '');

const ENOENT = 'no such file or directory';
// [operation, arguments, code, description, syscall, path, dest]
// The promise API has every operation of the table under the same name.
const cases = [
  ['open', [missing], 'ENOENT', ENOENT, 'open', missing],
  ['open', [file, 'wx'], 'EEXIST', 'file already exists', 'open', file],
  ['readFile', [missing], 'ENOENT', ENOENT, 'open', missing],
  ['stat', [missing], 'ENOENT', ENOENT, 'stat', missing],
  ['lstat', [missing], 'ENOENT', ENOENT, 'lstat', missing],
  ['access', [missing], 'ENOENT', ENOENT, 'access', missing],
  ['readdir', [file], 'ENOTDIR', 'not a directory', 'scandir', file],
  ['readlink', [file], 'EINVAL', 'invalid argument', 'readlink', file],
  ['mkdir', [file], 'EEXIST', 'file already exists', 'mkdir', file],
  ['rmdir', [path.join(dir, 'full')], 'ENOTEMPTY', 'directory not empty',
   'rmdir', path.join(dir, 'full')],
  ['unlink', [missing], 'ENOENT', ENOENT, 'unlink', missing],
  ['chmod', [missing, 0o644], 'ENOENT', ENOENT, 'chmod', missing],
  ['utimes', [missing, 1, 1], 'ENOENT', ENOENT, 'utime', missing],
  ['rename', [missing, other], 'ENOENT', ENOENT, 'rename', missing, other],
  ['link', [missing, other], 'ENOENT', ENOENT, 'link', missing, other],
  ['symlink', ['anything', file], 'EEXIST', 'file already exists', 'symlink',
   'anything', file],
  ['copyFile', [missing, other], 'ENOENT', ENOENT, 'copyfile', missing, other],
  ['copyFile', [file, other, fs.constants.COPYFILE_EXCL], 'EEXIST',
   'file already exists', 'copyfile', file, other],
  ['truncate', [missing], 'ENOENT', ENOENT, 'open', missing],
];

function check(err, [op, , code, text, syscall, p, dest], form) {
  const label = `${form} ${op}`;
  assert(err instanceof Error, label);
  const where = dest === undefined ? `'${p}'` : `'${p}' -> '${dest}'`;
  assert.strictEqual(err.message, `${code}: ${text}, ${syscall} ${where}`, label);
  assert.strictEqual(err.code, code, label);
  assert.strictEqual(err.errno, -require('os').constants.errno[code], label);
  assert.strictEqual(err.syscall, syscall, label);
  assert.strictEqual(err.path, p, label);
  assert.strictEqual(err.dest, dest, label);
}

(async () => {
  await noLeak('sync', () => {
    for (const c of cases) {
      assert.throws(() => fs[`${c[0]}Sync`](...c[1]),
                    (err) => { check(err, c, 'sync'); return true; });
    }
  });

  await noLeak('callback', async () => {
    for (const c of cases) {
      await new Promise((resolve) => {
        fs[c[0]](...c[1], mustCall((err) => {
          check(err, c, 'callback');
          resolve();
        }));
      });
    }
  });

  await noLeak('promise', async () => {
    for (const c of cases) {
      await assert.rejects(fs.promises[c[0]](...c[1]),
                           (err) => { check(err, c, 'promise'); return true; });
    }
  });

  // statSync can answer "missing" without throwing.
  assert.strictEqual(fs.statSync(missing, { throwIfNoEntry: false }), undefined);
  assert.strictEqual(fs.lstatSync(missing, { throwIfNoEntry: false }), undefined);
  assert.throws(() => fs.statSync(path.join(file, 'x'), { throwIfNoEntry: false }),
                { code: 'ENOTDIR' });

  // Descriptor operations carry no path.
  assert.throws(() => fs.fstatSync(1023), (err) => {
    assert.strictEqual(err.message, 'EBADF: bad file descriptor, fstat');
    assert.strictEqual(err.path, undefined);
    return true;
  });
  fs.close(1023, mustCall((err) => assert.strictEqual(err.code, 'EBADF')));
})().then(mustCall());
