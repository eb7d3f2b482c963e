'use strict';
// The runtime's transferable objects, sent to a worker and used there.
const common = require('../common');
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const { BlockList, SocketAddress } = require('net');
const { Worker } = require('worker_threads');

const { write } = common.tempTree('worker-transferables-');
const file = write('data.txt', 'file contents');

const worker = new Worker(`
  const { parentPort } = require('worker_threads');
  const crypto = require('crypto');
  const checks = {
    async blob(b) { return [b instanceof Blob, await b.text(), b.type]; },
    async slice(b) { return await b.text(); },
    socketAddress(a) { return [a.address, a.port, a.family]; },
    blockList(l) { l.addAddress('5.6.7.8'); return l.check('1.2.3.4'); },
    secretKey(k) { return [k.type, k.export().toString()]; },
    keyPair({ publicKey, privateKey }) {
      const sig = crypto.sign(null, Buffer.from('m'), privateKey);
      return crypto.verify(null, Buffer.from('m'), publicKey, sig);
    },
    async fileHandle(fh) {
      const text = await fh.readFile('utf8');
      await fh.close();
      return text;
    },
  };
  parentPort.on('message', async ({ kind, value }) => {
    parentPort.postMessage(await checks[kind](value));
  });`, { eval: true });

function send(kind, value, transfer) {
  return new Promise((resolve) => {
    worker.once('message', resolve);
    worker.postMessage({ kind, value }, transfer);
  });
}

(async () => {
  const blob = new Blob(['hello ', 'blob'], { type: 'text/plain' });
  const list = new BlockList();
  list.addAddress('1.2.3.4');
  const pair = crypto.generateKeyPairSync('ed25519');
  const cases = [
    ['blob', blob, undefined, [true, 'hello blob', 'text/plain']],
    ['slice', blob.slice(6), undefined, 'blob'],
    ['socketAddress', new SocketAddress({ address: '10.0.0.1', port: 80 }), undefined,
     ['10.0.0.1', 80, 'ipv4']],
    ['blockList', list, undefined, true],
    ['secretKey', crypto.createSecretKey(Buffer.from('sekrit')), undefined, ['secret', 'sekrit']],
    ['keyPair', pair, undefined, true],
  ];
  for (const [kind, value, transfer, expected] of cases)
    assert.deepStrictEqual(await send(kind, value, transfer), expected, kind);

  // The clone of a block list shares its rules.
  assert.strictEqual(list.check('5.6.7.8'), true);

  // A file handle moves: it must be listed, and leaves this thread.
  const fh = await fs.promises.open(file);
  assert.throws(() => worker.postMessage({ kind: 'fileHandle', value: fh }),
                { code: 'ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST' });
  assert.strictEqual(await send('fileHandle', fh, [fh]), 'file contents');
  assert.strictEqual(fh.fd, -1);

  // In use, it stays.
  const busy = await fs.promises.open(file);
  const reading = busy.readFile();
  assert.throws(() => worker.postMessage(busy, [busy]), { name: 'DataCloneError' });
  await reading;
  await busy.close();

  await worker.terminate();
})().then(common.mustCall());
