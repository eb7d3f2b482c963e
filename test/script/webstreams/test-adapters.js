'use strict';
// Web streams over runtime streams and back: data, errors and destruction
// each way, back-pressure, a file handle's byte stream and a socket echoed
// through web streams to socat.

const assert = require('assert');
const cp = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { Readable, Writable, Duplex, PassThrough } = require('stream');
const { mustCall, tempTree } = require('../common.js');

const tick = (ms = 1) => new Promise((r) => setTimeout(r, ms));
const sha = (data) => crypto.createHash('sha256').update(data).digest('hex');

async function main() {
  // Readable.toWeb: chunks as Uint8Arrays, runtime errors reject reads,
  // cancelling destroys the runtime stream with the reason.
  {
    const web = Readable.toWeb(Readable.from([Buffer.from('ab'), Buffer.from('c')]));
    const got = [];
    for await (const chunk of web) { assert(chunk instanceof Uint8Array); got.push(Buffer.from(chunk).toString()); }
    assert.deepStrictEqual(got, ['ab', 'c']);

    const failing = new Readable({ read() { this.destroy(new Error('rt')); } });
    await assert.rejects(Readable.toWeb(failing).getReader().read(), /rt/);

    const r = new Readable({ read() {} });
    const reader = Readable.toWeb(r).getReader();
    await reader.cancel(new Error('stop'));
    assert.strictEqual(r.destroyed, true);
  }

  // Back-pressure: an unread web stream holds the runtime stream at about
  // its high-water mark.
  {
    let reads = 0;
    const r = new Readable({ objectMode: true, highWaterMark: 4, read() { this.push(reads++); } });
    const web = Readable.toWeb(r);
    await tick(20);
    assert(reads <= 4 * 3, `${reads} reads for an unread stream`);
    const reader = web.getReader();
    assert.deepStrictEqual(await reader.read(), { value: 0, done: false });
    reader.cancel();
  }

  // Readable.fromWeb: data, web errors become 'error', destroy cancels.
  {
    const got = [];
    const r = Readable.fromWeb(new ReadableStream({ start(c) { c.enqueue('x'); c.enqueue('y'); c.close(); } }),
                               { encoding: 'utf8' });
    for await (const chunk of r) got.push(chunk);
    assert.strictEqual(got.join(''), 'xy');

    const errored = Readable.fromWeb(new ReadableStream({ pull(c) { c.error(new Error('web')); } }));
    await assert.rejects((async () => { for await (const c of errored) assert.fail(c); })(), /web/);

    let reason;
    const live = Readable.fromWeb(new ReadableStream({ cancel(why) { reason = why; } }));
    live.destroy(new Error('gone'));
    live.on('error', () => {});
    await tick();
    assert.strictEqual(reason.message, 'gone');
    assert.throws(() => Readable.fromWeb({}), { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // Writable.toWeb: writes arrive; runtime errors reject writes; abort
  // destroys the runtime stream.
  {
    const chunks = [];
    const w = new Writable({ write(c, e, cb) { chunks.push(c.toString()); cb(); } });
    const writer = Writable.toWeb(w).getWriter();
    await writer.write(new TextEncoder().encode('hi'));
    await writer.write(new Uint16Array([0x6968]));
    await writer.close();
    assert.deepStrictEqual(chunks, ['hi', 'hi']);

    const bad = new Writable({ write(c, e, cb) { cb(new Error('disk')); } });
    bad.on('error', () => {});
    const badWriter = Writable.toWeb(bad).getWriter();
    await assert.rejects((async () => { await badWriter.write(new Uint8Array(1)); await badWriter.write(new Uint8Array(1)); })(), /disk/);

    const target = new PassThrough();
    target.on('error', () => {});
    await Writable.toWeb(target).abort(new Error('abort'));
    assert.strictEqual(target.destroyed, true);
  }

  // Writable.fromWeb: writes and end reach the sink; sink errors surface;
  // destroy aborts the sink.
  {
    const log = [];
    const w = Writable.fromWeb(new WritableStream({
      write(c) { log.push(Buffer.from(c).toString()); },
      close() { log.push('close'); },
    }));
    w.write('a');
    await new Promise((r) => w.end('b', r));
    assert.deepStrictEqual(log, ['a', 'b', 'close']);

    const failing = Writable.fromWeb(new WritableStream({ write() { throw new Error('sink'); } }));
    failing.write('a');
    await new Promise((resolve) => failing.on('error', (e) => { assert.match(e.message, /sink/); resolve(); }));

    let reason;
    const aborted = Writable.fromWeb(new WritableStream({ abort(why) { reason = why; } }));
    aborted.on('error', () => {});
    aborted.destroy(new Error('kill'));
    await tick();
    assert.strictEqual(reason.message, 'kill');
  }

  // Duplex both ways: a web pair as a runtime duplex and back.
  {
    const ts = new TransformStream({ transform(c, ctl) { ctl.enqueue(Buffer.from(c).toString().toUpperCase()); } });
    const d = Duplex.fromWeb(ts, { encoding: 'utf8' });
    d.end('shout');
    let text = '';
    for await (const chunk of d) text += chunk;
    assert.strictEqual(text, 'SHOUT');

    const { readable, writable } = Duplex.toWeb(new PassThrough());
    const writer = writable.getWriter();
    writer.write(new Uint8Array([1, 2]));
    writer.close();
    const got = [];
    for await (const c of readable) got.push(...c);
    assert.deepStrictEqual(got, [1, 2]);
  }

  // A file through readableWebStream (default and BYOB readers) and through
  // Readable.toWeb into Writable.toWeb arrives whole.
  {
    const { root } = tempTree('webstreams-');
    const file = path.join(root, 'data.bin');
    const data = crypto.randomBytes(1024 * 1024 + 17);
    fs.writeFileSync(file, data);
    for (const mode of [undefined, 'byob']) {
      const fh = await fs.promises.open(file);
      const reader = fh.readableWebStream().getReader({ mode });
      const hash = crypto.createHash('sha256');
      let buffer = new ArrayBuffer(40000);
      for (;;) {
        const { value, done } = mode ? await reader.read(new Uint8Array(buffer)) : await reader.read();
        if (done) break;
        hash.update(value);
        if (mode) buffer = value.buffer;
      }
      assert.strictEqual(hash.digest('hex'), sha(data), `mode ${mode}`);
      await fh.close();
    }
    const copy = path.join(root, 'copy.bin');
    await Readable.toWeb(fs.createReadStream(file)).pipeTo(Writable.toWeb(fs.createWriteStream(copy)));
    assert.strictEqual(sha(fs.readFileSync(copy)), sha(data));

    // Closing the handle mid-stream ends the web stream instead of hanging.
    const fh = await fs.promises.open(file);
    const reader = fh.readableWebStream().getReader();
    await reader.read();
    await fh.close();
    for (;;) if ((await reader.read()).done) break;
    assert.throws(() => fh.readableWebStream(), { code: 'ERR_INVALID_STATE' });
  }

  // A socket echoed through web streams, with socat at the other end.
  {
    const server = net.createServer((socket) => {
      const { readable, writable } = Duplex.toWeb(socket);
      readable.pipeTo(writable).catch(() => {});
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const input = crypto.randomBytes(300000);
    const client = cp.spawn('socat', ['-t', '5', '-', `TCP:127.0.0.1:${server.address().port}`]);
    const out = [];
    client.stdout.on('data', (c) => out.push(c));
    client.stdin.end(input);
    await new Promise((r) => client.on('close', r));
    server.close();
    assert.strictEqual(sha(Buffer.concat(out)), sha(input));
  }
}

main().then(mustCall());
