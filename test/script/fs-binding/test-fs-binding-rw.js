// Flags: --expose-internals --no-warnings
'use strict';
// Reads and writes: byte counts in every form, positions, vectored calls,
// encodings, and failures (a read-only descriptor, a full device, a value
// whose conversion to a string throws) reported as errors.

const {
  assert, binding, constants, syncCall, callbackCall, promiseCall, allForms,
  scratchDir, writeFile, readFile, E,
} = require('./harness');

const dir = scratchDir();
const file = `${dir}/data`;
writeFile(file, '0123456789');

const openFile = (flags) => binding.open(file, flags, 0o644, undefined, {});

(async () => {
  const rd = openFile(constants.O_RDONLY);

  // [args after the descriptor, expected bytes]
  const reads = [
    [[Buffer.alloc(4), 0, 4, 2], '2345'],
    [[Buffer.alloc(4), 1, 3, 0n], '012'],
    [[Buffer.alloc(4), 0, 4, 8], '89'],
    [[Buffer.alloc(4), 0, 4, 10], ''],
    [[Buffer.alloc(4), 0, 4, 99], ''],
  ];
  for (const [args, expected] of reads) {
    for (const form of ['sync', 'callback', 'promise']) {
      const buf = Buffer.from(args[0]);
      const rest = [rd, buf, ...args.slice(1)];
      const outcome = form === 'sync' ? syncCall('read', rest) :
        form === 'callback' ? await callbackCall('read', rest) :
          await promiseCall('read', rest);
      assert.strictEqual(outcome.result, expected.length, `${form} ${args}`);
      assert.strictEqual(
        buf.toString('latin1', args[1], args[1] + expected.length), expected);
    }
  }

  // Position -1 reads on from the descriptor's own position; a positioned
  // read leaves it alone.
  const seq = openFile(constants.O_RDONLY);
  const chunk = Buffer.alloc(3);
  const at = (pos) => {
    const n = binding.read(seq, chunk, 0, 3, pos, undefined, {});
    return chunk.toString('latin1', 0, n);
  };
  assert.deepStrictEqual([at(-1), at(0), at(-1), at(-1)],
                         ['012', '012', '345', '678']);
  binding.close(seq, undefined, {});

  // Vectored reads fill each buffer before the next, with and without the
  // heap list (above 1024 ranges); one call may read fewer ranges than given
  // (the system's limit per call), never out of order.
  for (const count of [1024, 1025]) {
    const bufs = Array.from({ length: count }, () => Buffer.alloc(1));
    const big = `${dir}/big${count}`;
    writeFile(big, 'ab'.repeat(count));
    const bigFd = binding.open(big, constants.O_RDONLY, 0, undefined, {});
    const n = binding.readBuffers(bigFd, bufs, 0, undefined, {});
    binding.close(bigFd, undefined, {});
    assert(n >= 1024 && n <= count, `${n}`);
    assert.strictEqual(Buffer.concat(bufs).toString('latin1', 0, n),
                       'ab'.repeat(count).slice(0, n));
  }

  // An empty list is refused by libuv at once: the asynchronous forms still
  // complete with the error, the callback before the method returns.
  for (const name of ['readBuffers', 'writeBuffers']) {
    const outcomes = await allForms(name, [rd, [], null]);
    assert.strictEqual(outcomes.sync.result, E.EINVAL, name);
    for (const form of ['sync', 'callback', 'promise'])
      assert.strictEqual(outcomes[form].errno, E.EINVAL, `${name} ${form}`);
    let completed = false;
    const req = new binding.FSReqCallback();
    req.oncomplete = (err) => { completed = err.code === 'EINVAL'; };
    binding[name](rd, [], null, req);
    assert(completed, name);
  }

  // Writing to a read-only descriptor: the negative code and the context.
  const ctx = {};
  assert.strictEqual(
    binding.writeBuffer(rd, Buffer.from('x'), 0, 1, null, undefined, ctx),
    E.EBADF);
  assert.deepStrictEqual(ctx, { errno: E.EBADF, syscall: 'write' });
  for (const args of [[rd, Buffer.from('x'), 0, 1, null],
                      [rd, 'x', null, 'utf8'],
                      [rd, [Buffer.from('x')], null]]) {
    const name = typeof args[1] === 'string' ? 'writeString' :
      Array.isArray(args[1]) ? 'writeBuffers' : 'writeBuffer';
    const outcomes = await allForms(name, args);
    for (const form of ['sync', 'callback', 'promise']) {
      assert.strictEqual(outcomes[form].errno, E.EBADF, `${name} ${form}`);
      assert.strictEqual(outcomes[form].syscall, 'write', `${name} ${form}`);
    }
  }
  binding.close(rd, undefined, {});

  // String writes count the bytes produced, not the bound.
  // [string, encoding, bytes written, file contents as latin1]
  const strings = [
    ['héllo', 'utf8', 6, 'h\xc3\xa9llo'],
    ['', 'utf8', 0, ''],
    ['6869', 'hex', 2, 'hi'],
    ['aGk=', 'base64', 2, 'hi'],
    ['hi', 'ucs2', 4, 'h\0i\0'],
    ['\xff', 'latin1', 1, '\xff'],
    ['x'.repeat(100), 'ascii', 100, 'x'.repeat(100)],
  ];
  for (const [text, enc, bytes, contents] of strings) {
    for (const form of ['sync', 'callback', 'promise']) {
      const wr = openFile(constants.O_WRONLY | constants.O_TRUNC);
      const args = [wr, text, 0, enc];
      const outcome = form === 'sync' ? syncCall('writeString', args) :
        form === 'callback' ? await callbackCall('writeString', args) :
          await promiseCall('writeString', args);
      binding.close(wr, undefined, {});
      assert.strictEqual(outcome.result, bytes, `${form} ${enc}`);
      const fdr = openFile(constants.O_RDONLY);
      const buf = Buffer.alloc(256);
      const n = binding.read(fdr, buf, 0, 256, 0, undefined, {});
      binding.close(fdr, undefined, {});
      assert.strictEqual(buf.toString('latin1', 0, n), contents,
                         `${form} ${enc}`);
    }
  }

  // Long strings made from buffers live outside the engine heap; they are
  // written from their own memory and must come out the same.
  const long = 'abcdefgh'.repeat(1 << 17);
  // [string, encoding, expected bytes]
  const external = [
    [Buffer.from(long, 'latin1').latin1Slice(), 'latin1',
     Buffer.from(long, 'latin1')],
    [Buffer.from(long, 'latin1').asciiSlice(), 'ascii',
     Buffer.from(long, 'latin1')],
    [Buffer.from(long, 'ucs2').ucs2Slice(), 'ucs2', Buffer.from(long, 'ucs2')],
  ];
  for (const [text, enc, bytes] of external) {
    const wr = openFile(constants.O_WRONLY | constants.O_TRUNC);
    assert.strictEqual(
      binding.writeString(wr, text, 0, enc, undefined, {}), bytes.length, enc);
    binding.close(wr, undefined, {});
    const back = Buffer.alloc(bytes.length);
    const fdr = openFile(constants.O_RDONLY);
    assert.strictEqual(
      binding.read(fdr, back, 0, back.length, 0, undefined, {}), bytes.length);
    binding.close(fdr, undefined, {});
    assert(back.equals(bytes), enc);
  }

  // writeBuffer and writeBuffers at positions, in every form.
  const wr = openFile(constants.O_RDWR | constants.O_TRUNC);
  const writes = [
    ['writeBuffer', [wr, Buffer.from('abcdef'), 1, 3, 0], 3],
    ['writeBuffers', [wr, [Buffer.from('xy'), Buffer.from('z')], 3], 3],
  ];
  for (const [name, args, bytes] of writes) {
    const outcomes = await allForms(name, args);
    for (const form of ['sync', 'callback', 'promise'])
      assert.strictEqual(outcomes[form].result, bytes, `${name} ${form}`);
  }
  binding.close(wr, undefined, {});
  assert.strictEqual(readFile(file), 'bcdxyz');

  // A full device: ENOSPC is an error in every form, never a short success.
  const full = binding.open('/dev/full', constants.O_WRONLY, 0, undefined, {});
  for (const args of [[full, Buffer.alloc(8192), 0, 8192, null],
                      [full, 'data', null, 'utf8']]) {
    const name = typeof args[1] === 'string' ? 'writeString' : 'writeBuffer';
    const outcomes = await allForms(name, args);
    for (const form of ['sync', 'callback', 'promise'])
      assert.strictEqual(outcomes[form].errno, E.ENOSPC, `${name} ${form}`);
  }
  binding.close(full, undefined, {});

  // A value whose conversion to a string throws: the asynchronous forms
  // complete with that error instead of never completing.
  const wr2 = openFile(constants.O_WRONLY);
  const hostile = { toString() { throw new Error('no string'); } };
  const cb = await callbackCall('writeString', [wr2, hostile, null, 'utf8']);
  assert.strictEqual(cb.message, 'no string');
  const pr = await promiseCall('writeString', [wr2, hostile, null, 'utf8']);
  assert.strictEqual(pr.message, 'no string');
  assert.throws(() => syncCall('writeString', [wr2, hostile, null, 'utf8']),
                /no string/);
  binding.close(wr2, undefined, {});
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
