'use strict';

// Values outside the 32-bit range never wrap into another offset, length
// or path: they are refused with a coded error or taken whole.

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const path = require('path');
const util = require('util');
const { mustCall, tempTree } = require('../common');

const { root, write } = tempTree('hostile-data-');
const file = write('f', 'hello');

// Write positions that are not safe integers are refused, in every form.
const fd = fs.openSync(file, 'r+');
const badPosition = { code: 'ERR_OUT_OF_RANGE', message: /"position".*safe integer/ };
for (const position of [2 ** 62, 2 ** 53, 1.5, Infinity]) {
  for (const fn of [
    () => fs.writeSync(fd, 'X', position),
    () => fs.writeSync(fd, Buffer.from('X'), 0, 1, position),
    () => fs.writeSync(fd, Buffer.from('X'), { position }),
    () => fs.writevSync(fd, [Buffer.from('X')], position),
    () => fs.write(fd, Buffer.from('X'), 0, 1, position, assert.fail),
    () => fs.write(fd, 'X', position, assert.fail),
    () => fs.writev(fd, [Buffer.from('X')], position, assert.fail),
  ]) {
    assert.throws(fn, badPosition, String(position));
  }
}
// A positioned write leaves the descriptor's own position alone.
fs.writeSync(fd, 'J', 0);
fs.writeSync(fd, Buffer.from('!'), 0, 1, null);
assert.strictEqual(fs.readFileSync(file, 'utf8'), '!ello');
fs.promises.open(file, 'r+').then(mustCall(async (handle) => {
  await assert.rejects(handle.write(Buffer.from('X'), 0, 1, 2 ** 62), badPosition);
  await assert.rejects(handle.writev([Buffer.from('X')], 2 ** 62), badPosition);
  await handle.close();
}));

// Read lengths are checked as given, not wrapped to 32 bits.
for (const length of [2 ** 32 + 4, 2 ** 31]) {
  assert.throws(() => fs.readSync(fd, Buffer.alloc(8), 0, length, 0), (err) => {
    assert.strictEqual(err.code, 'ERR_OUT_OF_RANGE');
    assert.strictEqual(Number(/Received ([0-9_]+)$/.exec(err.message)[1].replaceAll('_', '')), length);
    return true;
  });
}
let huge;
try {
  huge = Buffer.allocUnsafeSlow(2 ** 32 + 8);
} catch {
  // Not enough address space here; the checks above still ran.
}
if (huge !== undefined) {
  // A read longer than one call can return is a short read.
  assert.strictEqual(fs.readSync(fd, huge, 0, 2 ** 32 + 4, 0), 5);
  huge.write('tail', 2 ** 31 + 2, 'latin1');
  assert.strictEqual(huge.toString('latin1', 2 ** 31 + 2, 2 ** 31 + 6), 'tail');
  assert.strictEqual(huge.toString('latin1', 0, 5), '!ello');
  huge = undefined;
}
fs.closeSync(fd);

// A highWaterMark past 2^31 still reads the whole file and ends.
for (const highWaterMark of [2 ** 32, 2 ** 31]) {
  const chunks = [];
  fs.createReadStream(file, { highWaterMark })
    .on('data', (chunk) => chunks.push(chunk))
    .on('end', mustCall(() => assert.strictEqual(Buffer.concat(chunks).toString(), '!ello')))
    .on('close', mustCall());
}

// Array-likes that only claim a huge length are refused at once.
assert.throws(() => Buffer.from({ length: 2 ** 32 + 1 }), { code: 'ERR_BUFFER_TOO_LARGE' });
assert.deepStrictEqual(Buffer.from({ length: 2, 0: 7 }), Buffer.from([7, 0]));

// A typed array dressed as another kind is not deep-equal to one.
const dressed = new Int8Array([1]);
Object.setPrototypeOf(dressed, Uint8Array.prototype);
Object.defineProperty(dressed, Symbol.toStringTag, { value: 'Uint8Array' });
assert.strictEqual(util.isDeepStrictEqual(dressed, new Uint8Array([1])), false);
assert.throws(() => assert.deepStrictEqual(dressed, new Uint8Array([1])), { code: 'ERR_ASSERTION' });
assert.strictEqual(util.isDeepStrictEqual(new Uint8Array([1]), new Uint8Array([1])), true);

// A socket path longer than a socket address holds is refused, not cut.
const longPath = path.join(root, 'x'.repeat(120));
net.createServer().listen(longPath).on('error', mustCall((err) => {
  assert.strictEqual(err.code, 'ENAMETOOLONG');
  assert.strictEqual(fs.readdirSync(root).some((name) => name.startsWith('xxx')), false);
}));
net.connect(longPath).on('error', mustCall((err) => assert.strictEqual(err.code, 'ENAMETOOLONG')));

// rmSync of a tree deeper than the script stack.
let deep = path.join(root, 'deep');
for (let i = 0; i < 1000; i++) deep = path.join(deep, 'd');
fs.mkdirSync(deep, { recursive: true });
fs.writeFileSync(path.join(deep, 'leaf'), 'x');
fs.rmSync(path.join(root, 'deep'), { recursive: true });
assert.strictEqual(fs.existsSync(path.join(root, 'deep')), false);
