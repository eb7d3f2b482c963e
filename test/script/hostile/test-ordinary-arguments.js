'use strict';

// Arguments that the script checks accept must never reach a native
// assertion: -0 where an integer is expected, file modes above 2^31, and
// numbers that only look like descriptors.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const dns = require('dns');
const { mustCall, tempTree } = require('../common');

const { root, write } = tempTree('hostile-args-');
const file = write('f', 'data');
const minusZero = Math.round(-0.4);
assert.ok(Object.is(minusZero, -0));

// Each call must complete (its result is not the point).
const calls = {
  'openSync mode -0': () => fs.closeSync(fs.openSync(path.join(root, 'o1'), 'w', minusZero)),
  'mkdirSync mode -0': () => fs.mkdirSync(path.join(root, 'd1'), minusZero),
  'chmodSync mode -0': () => fs.chmodSync(file, minusZero),
  'fchmodSync mode -0': () => {
    const fd = fs.openSync(file, 'r');
    try { fs.fchmodSync(fd, minusZero); } finally { fs.closeSync(fd); }
  },
  'copyFileSync mode -0': () => fs.copyFileSync(file, path.join(root, 'c1'), minusZero),
  'accessSync mode -0': () => fs.accessSync(file, minusZero),
  'umask(-0)': () => {
    const old = process.umask(minusZero);
    assert.strictEqual(process.umask(old), 0);
  },
  'os.getPriority(-0)': () => assert.strictEqual(typeof os.getPriority(minusZero), 'number'),
  'os.setPriority(-0, current)': () => os.setPriority(minusZero, os.getPriority()),
  'getCipherInfo with -0': () => {
    const crypto = require('crypto');
    assert.strictEqual(crypto.getCipherInfo(minusZero), undefined);
    crypto.getCipherInfo('aes-128-cbc', { keyLength: minusZero, ivLength: minusZero });
  },
  'watchFile interval -0': () => {
    fs.watchFile(file, { interval: minusZero }, () => {});
    fs.unwatchFile(file);
  },
};
for (const mode of [2 ** 31, 0xffffffff, 0o100644]) {
  Object.assign(calls, {
    [`openSync mode ${mode}`]: () => fs.closeSync(fs.openSync(path.join(root, `m${mode}`), 'w', mode)),
    [`mkdirSync mode ${mode}`]: () => fs.mkdirSync(path.join(root, `dm${mode}`), mode),
    [`chmodSync mode ${mode}`]: () => fs.chmodSync(file, mode),
    [`writeFileSync mode ${mode}`]: () => fs.writeFileSync(path.join(root, `w${mode}`), 'x', { mode }),
    [`appendFileSync mode ${mode}`]: () => fs.appendFileSync(path.join(root, `a${mode}`), 'x', { mode }),
  });
}
for (const [name, fn] of Object.entries(calls)) {
  try {
    fn();
  } catch (err) {
    assert.fail(`${name}: ${err.stack}`);
  }
}
fs.chmodSync(file, 0o644);

// The asynchronous forms with the same arguments.
fs.open(path.join(root, 'o2'), 'w', minusZero, mustCall((err, fd) => {
  assert.ifError(err);
  fs.fchmod(fd, 2 ** 31 + 0o600, mustCall((err) => {
    assert.ifError(err);
    fs.closeSync(fd);
  }));
}));
fs.promises.writeFile(path.join(root, 'p1'), 'x', { mode: 0xffffffff }).then(mustCall());
fs.promises.mkdir(path.join(root, 'p2'), minusZero).then(mustCall());
const stream = fs.createWriteStream(path.join(root, 's1'), { mode: 2 ** 31 });
stream.end('x', mustCall());
dns.lookup('localhost', { family: minusZero }, mustCall((err) => assert.ifError(err)));
dns.lookup('localhost', minusZero, mustCall((err) => assert.ifError(err)));
dns.lookupService('127.0.0.1', minusZero, mustCall());
dns.promises.lookup('localhost', minusZero).then(mustCall());

// Numbers that are no descriptors are refused as paths.
for (const fd of [2 ** 31, 0xffffffff, -1, 1.5]) {
  assert.throws(() => fs.readFileSync(fd), { code: 'ERR_INVALID_ARG_TYPE' }, String(fd));
  assert.throws(() => fs.readFile(fd, () => {}), { code: 'ERR_INVALID_ARG_TYPE' }, String(fd));
}
assert.strictEqual(fs.readFileSync(fs.openSync(file, 'r')).toString(), 'data');

// Module._stat takes strings only.
assert.throws(() => require('module')._stat(1), { code: 'ERR_INVALID_ARG_TYPE' });

// Inspecting a typed array costs its shown elements, not its length: a
// 2 GiB one used to exhaust memory listing its indices.
{
  const util = require('util');
  let big;
  try {
    big = new Uint8Array(2 ** 31);
  } catch {
    // Not enough address space here.
  }
  if (big !== undefined) {
    assert.match(util.inspect(big), /^Uint8Array\(2147483648\) \[\n {2}0, 0,.*\.\.\. 2147483548 more items\n\]$/s);
  }
}

// -0 passes every integer check on its way to native code, as 0.
{
  const crypto = require('crypto');
  for (const make of [
    () => crypto.scryptSync('p', 's', -0),
    () => crypto.pbkdf2Sync('p', 's', 1, -0, 'sha1'),
    () => Buffer.from(crypto.hkdfSync('sha256', 'k', 's', 'i', -0)),
    () => crypto.randomBytes(-0),
  ]) {
    assert.strictEqual(make().length, 0, String(make));
  }
}
