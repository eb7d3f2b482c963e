'use strict';
// Flags: --expose-internals

// Directory streams: batches of the native read, the three calling forms of
// Dir, the one-operation-at-a-time rule and the errors of a closed Dir.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { mustCall } = require('../common');
const { fresh, noLeak } = require('../fs/tmpdir');
const { internalBinding } = require('internal/test/binding');

const kEntries = 100;
const many = fresh('many');
const expectedNames = [];
for (let i = 0; i < kEntries; i++) {
  const name = `entry-${String(i).padStart(3, '0')}`;
  expectedNames.push(name);
  if (i % 10 === 0) fs.mkdirSync(path.join(many, name));
  else fs.writeFileSync(path.join(many, name), '');
}
const empty = fresh('empty');

// Native batches: never more than the buffer size, null at the end and
// after it, and a size change applies to the next read.
{
  const binding = internalBinding('fs_dir');
  for (const sizes of [[1], [7], [32], [kEntries * 2], [3, 50, 1]]) {
    const ctx = {};
    const handle = binding.opendir(many, 'utf8', undefined, ctx);
    assert.strictEqual(ctx.errno, undefined);
    const seen = [];
    let batch;
    let turn = 0;
    while (true) {
      const size = sizes[turn++ % sizes.length];
      batch = handle.read('utf8', size, undefined, ctx);
      if (batch === null) break;
      assert.ok(batch.length >= 2 && batch.length <= size * 2,
                `batch of ${batch.length} for size ${size}`);
      for (let i = 0; i < batch.length; i += 2) {
        seen.push(batch[i]);
        const isDir = fs.statSync(path.join(many, batch[i])).isDirectory();
        assert.strictEqual(batch[i + 1], isDir ? 2 : 1);
      }
    }
    assert.strictEqual(handle.read('utf8', 4, undefined, ctx), null);
    assert.deepStrictEqual(seen.sort(), expectedNames, `sizes ${sizes}`);
    handle.close(undefined, ctx);
    assert.strictEqual(ctx.errno, undefined);
  }
}

// The promise form of the binding, and an instance made by script, which
// holds no directory.
async function bindingPromiseForm() {
  const binding = internalBinding('fs_dir');
  const { kUsePromises } = internalBinding('fs');
  const handle = await binding.opendir(many, 'utf8', kUsePromises);
  const batch = await handle.read('utf8', 3, kUsePromises);
  assert.strictEqual(batch.length, 6);
  assert.strictEqual(await handle.close(kUsePromises), undefined);
  await assert.rejects(binding.opendir(path.join(empty, 'x'), 'utf8',
                                       kUsePromises),
                       { code: 'ENOENT', syscall: 'opendir' });

  const bare = new binding.DirHandle();
  assert.strictEqual(bare.read('utf8', 1, undefined, {}), undefined);
  assert.strictEqual(bare.close(undefined, {}), undefined);
}

function readAllSync(dir) {
  const names = [];
  let dirent;
  while ((dirent = dir.readSync()) !== null) names.push(dirent);
  return names;
}

function readAllCallback(dir) {
  return new Promise((resolve, reject) => {
    const names = [];
    const next = () => dir.read((err, dirent) => {
      if (err) return reject(err);
      if (dirent === null) return resolve(names);
      names.push(dirent);
      next();
    });
    next();
  });
}

async function readAllPromise(dir) {
  const names = [];
  let dirent;
  while ((dirent = await dir.read()) !== null) names.push(dirent);
  return names;
}

async function readAllIterating(dir) {
  const names = [];
  for await (const dirent of dir) names.push(dirent);
  return names;
}

// [label, open, read all, close (undefined when reading closes)]
const forms = [
  ['sync', (p, o) => fs.opendirSync(p, o), readAllSync, (d) => d.closeSync()],
  ['callback', (p, o) => new Promise((resolve, reject) => {
    fs.opendir(p, o, (err, d) => (err ? reject(err) : resolve(d)));
  }), readAllCallback, (d) => new Promise((resolve) => d.close(resolve))],
  ['promise', (p, o) => fs.promises.opendir(p, o), readAllPromise,
   (d) => d.close()],
  ['iteration', (p, o) => fs.promises.opendir(p, o), readAllIterating,
   undefined],
];

// [label, directory, options, expected names, name of each entry]
const listings = [
  ['many entries', many, { bufferSize: 9 }, expectedNames, (d) => d.name],
  ['empty', empty, undefined, [], (d) => d.name],
  ['buffer names', many, { encoding: 'buffer' },
   expectedNames.map((n) => Buffer.from(n).toString('hex')),
   (d) => (assert.ok(Buffer.isBuffer(d.name)), d.name.toString('hex'))],
  ['hex names', many, 'hex',
   expectedNames.map((n) => Buffer.from(n).toString('hex')), (d) => d.name],
];

(async () => {
  await noLeak('binding promise form', bindingPromiseForm);

  for (const [form, open, readAll, close] of forms) {
    for (const [label, dirPath, options, expected, nameOf] of listings) {
      await noLeak(`${form} ${label}`, async () => {
        const dir = await open(dirPath, options);
        assert.ok(dir instanceof fs.Dir);
        assert.strictEqual(dir.path, dirPath);
        const entries = await readAll(dir);
        assert.deepStrictEqual(entries.map(nameOf).sort(), expected,
                               `${form} ${label}`);
        const dirs = entries.filter((e) => e.isDirectory()).length;
        assert.strictEqual(dirs, expected.length ? kEntries / 10 : 0);
        if (close) await close(dir);
      });
    }
  }

  // Leaving an iteration early closes the directory.
  await noLeak('break', async () => {
    const dir = await fs.promises.opendir(many, { bufferSize: 4 });
    let count = 0;
    for await (const dirent of dir) {
      assert.ok(dirent.name.startsWith('entry-'));
      if (++count === 5) break;
    }
    await assert.rejects(dir.close(), { code: 'ERR_DIR_CLOSED' });
  });
  await noLeak('throw', async () => {
    const dir = fs.opendirSync(many);
    await assert.rejects(async () => {
      for await (const dirent of dir) throw new Error(dirent.name);
    }, /entry-/);
    assert.throws(() => dir.readSync(), { code: 'ERR_DIR_CLOSED' });
  });

  // While a read is in flight, synchronous work is refused and further
  // asynchronous work waits its turn.
  await noLeak('concurrent', async () => {
    const dir = fs.opendirSync(many, { bufferSize: 1 });
    const first = dir.read();
    for (const call of [() => dir.readSync(), () => dir.closeSync()]) {
      assert.throws(call, {
        code: 'ERR_DIR_CONCURRENT_OPERATION',
        message: 'Cannot do synchronous work on directory handle with ' +
                 'concurrent asynchronous operations',
      });
    }
    const second = dir.read();
    const closed = dir.close();
    const [a, b] = await Promise.all([first, second]);
    assert.notStrictEqual(a.name, b.name);
    await closed;
  });

  // A completed read leaves the handle free for synchronous work at once.
  await noLeak('sync after read', async () => {
    const dir = fs.opendirSync(many);
    await new Promise((resolve) => dir.read(mustCall((err, dirent) => {
      assert.ifError(err);
      assert.ok(dirent.name.startsWith('entry-'));
      assert.ok(dir.readSync().name.startsWith('entry-'));
      dir.closeSync();
      resolve();
    })));
  });

  // A buffer too large to allocate fails the read instead of the process;
  // the callback still comes later than the call.
  await noLeak('huge buffer', async () => {
    const dir = fs.opendirSync(many, { bufferSize: 2 ** 32 - 1 });
    const outcome = (err, dirent) => {
      if (err) assert.strictEqual(err.code, 'ENOMEM');
      else assert.ok(dirent.name.startsWith('entry-'));
    };
    try {
      outcome(null, dir.readSync());
    } catch (err) {
      outcome(err);
    }
    let returned = false;
    await new Promise((resolve) => {
      dir.read(mustCall((err, dirent) => {
        assert.ok(returned);
        outcome(err, dirent);
        resolve();
      }));
      returned = true;
    });
    dir.closeSync();
  });

  // Every operation of a closed Dir fails with ERR_DIR_CLOSED.
  const closedError = { code: 'ERR_DIR_CLOSED',
                        message: 'Directory handle was closed' };
  await noLeak('closed', async () => {
    const dir = fs.opendirSync(many);
    dir.closeSync();
    for (const call of [() => dir.readSync(), () => dir.closeSync(),
                        () => dir.read(), () => dir.read(() => {})]) {
      assert.throws(call, closedError);
    }
    await assert.rejects(dir.close(), closedError);
    dir.close(mustCall((err) => {
      assert.strictEqual(err.code, closedError.code);
    }));
  });

  // Refused options and missing paths leave no descriptor behind.
  await noLeak('bad options', async () => {
    for (const bufferSize of [0, -1, 1.5, 2 ** 32, '8']) {
      assert.throws(() => fs.opendirSync(many, { bufferSize }),
                    { code: /ERR_OUT_OF_RANGE|ERR_INVALID_ARG_TYPE/ });
    }
  });
  const missing = path.join(empty, 'missing');
  const enoent = { code: 'ENOENT', syscall: 'opendir', path: missing };
  assert.throws(() => fs.opendirSync(missing), enoent);
  await assert.rejects(fs.promises.opendir(missing), enoent);
  fs.opendir(missing, mustCall((err) => {
    assert.strictEqual(err.code, 'ENOENT');
    assert.strictEqual(err.syscall, 'opendir');
  }));
  assert.throws(() => fs.opendir(many), { code: 'ERR_INVALID_ARG_TYPE' });
})().then(mustCall());
