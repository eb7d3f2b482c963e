'use strict';
// Flags: --expose-internals --no-warnings --expose-gc
// Streams of the http2 binding as native streams: write, shutdown and
// destroy results, trailers, resets, priority, push promises, paused reads
// and their flow control, and sessions: destroy, "ondone" after an
// in-flight write, write failures reaching the stream's requests, two
// operations in one write, and a deferred close after the session went.

const assert = require('assert');
const h2 = require('../../fixtures/http2/h2-binding');
const w = require('../../fixtures/http2/h2-wire');
const { constants } = h2;
const { TYPE, FLAG, REQUEST } = w;

const UV_EOF = -4095;
const UV_EPIPE = -32;
const UV_ECANCELED = -125;

// A server session with one request (stream 1, no body yet) handed to
// `onStream` from the headers callback.
async function withRequest(onStream, { endStream = false, events = {}, clientSettings } = {}) {
  const wire = await w.serverSession({
    headers(stream, id, cat, flags, list) {
      stream.events = { streamClose() { return true; } };
      onStream(stream, wire);
    },
    ...events,
  }, {}, clientSettings);
  wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | (endStream ? FLAG.END_STREAM : 0)));
  await w.turn();
  return wire;
}

function dataOf(frames, id) {
  return frames.filter((f) => f.type === TYPE.DATA && f.id === id);
}

(async () => {
  // Write and shutdown results; a write of three buffers completes once,
  // after its last bytes; an empty write completes with 0.
  {
    const log = [];
    let stream;
    const wire = await withRequest((s) => { stream = s; });
    assert.strictEqual(stream.respond(h2.packHeaders([[':status', 200]]), 0), 0);
    h2.write(stream, Buffer.alloc(0), (status) => log.push(['empty', status]));
    h2.write(stream, [Buffer.from('a'), Buffer.from('bb'), Buffer.from('ccc')],
             (status) => log.push(['three', status]));
    assert.strictEqual(h2.shutdown(stream), 1);
    assert.strictEqual(h2.write(stream, Buffer.from('late'), () => log.push('late')), UV_EOF);
    await w.turn();
    assert.deepStrictEqual(log, [['empty', 0], ['three', 0]]);
    const data = dataOf(wire.take(), 1);
    assert.strictEqual(Buffer.concat(data.map((f) => f.payload)).toString(), 'abbccc');
    assert.strictEqual(data[data.length - 1].flags & FLAG.END_STREAM, FLAG.END_STREAM);
    stream.destroy();
    stream.destroy();
    assert.strictEqual(h2.shutdown(stream), UV_EPIPE);
    wire.session.destroy(0, true);
  }

  // Writes still queued when the stream is destroyed complete with
  // UV_ECANCELED on a later turn, not inside destroy().
  {
    const log = [];
    let stream;
    // The peer's window of 0 keeps every byte queued.
    const wire = await withRequest((s) => { stream = s; },
                                   { clientSettings: [[4, 0]] });
    stream.respond(h2.packHeaders([[':status', 200]]), 0);
    h2.write(stream, Buffer.from('held'), (status) => log.push(status));
    await w.turn();
    assert.deepStrictEqual(log, []);
    stream.destroy();
    assert.deepStrictEqual(log, []);
    await w.turn();
    assert.deepStrictEqual(log, [UV_ECANCELED]);
    wire.session.destroy(0, true);
  }

  // A stream destroyed while nghttp2 still waits for its body is reset,
  // not fed empty DATA frames for ever.
  {
    const wire = w.wiredSession(h2.CLIENT);
    await w.turn();
    wire.feed(w.settingsFrame());
    const stream = wire.session.request(h2.packHeaders(REQUEST), 0, 0, 16, false);
    stream.destroy();
    await w.turn();
    const frames = wire.take().filter((f) => f.id === 1);
    assert.deepStrictEqual(frames.map((f) => f.type), [TYPE.HEADERS, TYPE.RST_STREAM]);
    assert.strictEqual(w.errorCode(frames[1]), constants.NGHTTP2_INTERNAL_ERROR);
    wire.session.destroy(0, true);
  }

  // respond() on a stream whose writable side is shut sends HEADERS with
  // END_STREAM and no data provider.
  {
    const wire = await withRequest((stream) => {
      h2.shutdown(stream);
      stream.respond(h2.packHeaders([[':status', 204]]), 0);
    }, { endStream: true });
    const frames = wire.take().filter((f) => f.id === 1);
    assert.deepStrictEqual(frames.map((f) => [f.type, f.flags & FLAG.END_STREAM]),
                           [[TYPE.HEADERS, FLAG.END_STREAM]]);
    wire.session.destroy(0, true);
  }

  // Trailers: the last DATA frame leaves the stream open, the trailers
  // callback fires once; an empty list ends with an empty DATA frame, a
  // full one with a HEADERS frame.
  for (const trailers of [[], [['x-sum', '42']]]) {
    let asked = 0;
    const wire = await w.serverSession({
      headers(stream) {
        stream.events = {
          streamClose() { return true; },
          trailers() {
            asked++;
            // Trailers go from inside nghttp2's data callback; an empty DATA
            // frame only once that callback has returned.
            if (trailers.length > 0) {
              assert.strictEqual(this.trailers(h2.packHeaders(trailers)), 0);
            } else {
              setImmediate(() => {
                assert.strictEqual(this.trailers(h2.packHeaders(trailers)), 0);
              });
            }
          },
        };
        stream.respond(h2.packHeaders([[':status', 200]]), constants.STREAM_OPTION_GET_TRAILERS);
        h2.write(stream, Buffer.from('body'));
        h2.shutdown(stream);
      },
    });
    wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    await w.turn();
    const frames = wire.take().filter((f) => f.id === 1);
    assert.strictEqual(asked, 1);
    const shapes = frames.map((f) => [f.type, f.flags & FLAG.END_STREAM, f.payload.length]);
    assert.deepStrictEqual(shapes.slice(0, 2), [[TYPE.HEADERS, 0, shapes[0][2]], [TYPE.DATA, 0, 4]]);
    if (trailers.length === 0)
      assert.deepStrictEqual(shapes[2], [TYPE.DATA, FLAG.END_STREAM, 0]);
    else
      assert.deepStrictEqual(shapes[2].slice(0, 2), [TYPE.HEADERS, FLAG.END_STREAM]);
    wire.session.destroy(0, true);
  }

  // rstStream: CANCEL from inside a callback waits for the scope, other
  // codes go at once; both reach the wire with their code.
  for (const [code, inCallback] of [[constants.NGHTTP2_CANCEL, true],
                                    [constants.NGHTTP2_CANCEL, false],
                                    [constants.NGHTTP2_INTERNAL_ERROR, true]]) {
    let stream;
    const wire = await withRequest((s) => {
      stream = s;
      if (inCallback) s.rstStream(code);
    });
    if (!inCallback) stream.rstStream(code);
    await w.turn();
    const rst = wire.take().filter((f) => f.type === TYPE.RST_STREAM);
    assert.deepStrictEqual(rst.map((f) => [f.id, w.errorCode(f)]), [[1, code]]);
    wire.session.destroy(0, true);
  }

  // priority(): a change nghttp2 refuses comes back as its error code.
  {
    let stream;
    const wire = await withRequest((s) => { stream = s; });
    assert.strictEqual(stream.priority(0, 32, false, false), undefined);
    assert.strictEqual(stream.priority(0, 64, true, true), undefined);
    assert.strictEqual(stream.priority(1, 16, false, true),
                       constants.NGHTTP2_ERR_INVALID_ARGUMENT);
    assert.strictEqual(stream.priority(1, 16, false, false),
                       constants.NGHTTP2_ERR_INVALID_ARGUMENT);
    await w.turn();
    const priority = wire.take().filter((f) => f.type === TYPE.PRIORITY);
    assert.strictEqual(priority.length, 1);
    assert.strictEqual(priority[0].payload[4], 31);
    wire.session.destroy(0, true);
  }

  // pushPromise: a new stream with the promised id; a client's is refused
  // with the library's code.
  {
    let result;
    const wire = await withRequest((stream) => {
      result = stream.pushPromise(h2.packHeaders(REQUEST), 0);
    });
    assert.strictEqual(typeof result, 'object');
    assert.strictEqual(result.id(), 2);
    const promise = wire.take().find((f) => f.type === TYPE.PUSH_PROMISE);
    assert.strictEqual(promise.payload.readUInt32BE(0), 2);
    result.refreshState();
    assert.strictEqual(h2.binding.streamState[0],
                       constants.NGHTTP2_STREAM_STATE_RESERVED_LOCAL);
    wire.session.destroy(0, true);
  }
  {
    const wire = w.wiredSession(h2.CLIENT);
    const stream = wire.session.request(h2.packHeaders(REQUEST), 0, 0, 16, false);
    assert.strictEqual(stream.pushPromise(h2.packHeaders(REQUEST), 0),
                       constants.NGHTTP2_ERR_INVALID_ARGUMENT);
    wire.session.destroy(0, true);
  }

  // refreshState() of a stream nghttp2 no longer knows: idle and zeros.
  {
    let stream;
    const wire = await withRequest((s) => { stream = s; }, { endStream: true });
    stream.respond(h2.packHeaders([[':status', 200]]), constants.STREAM_OPTION_EMPTY_PAYLOAD);
    await w.turn();
    h2.binding.streamState.fill(9);
    stream.refreshState();
    assert.deepStrictEqual(Array.from(h2.binding.streamState), [1, 0, 0, 0, 0, 0]);
    wire.session.refreshState();
    assert.strictEqual(h2.binding.sessionState[4], 1);
    wire.session.destroy(0, true);
  }

  // Paused reads: DATA still reaches the script, its window stays shut
  // until readStart acknowledges exactly what arrived meanwhile.
  {
    let stream;
    let received = 0;
    const wire = await withRequest((s) => {
      stream = s;
      h2.readStream(s, { data(b) { received += b.length; } });
    });
    stream.readStop();
    const chunk = Buffer.alloc(16000, 'x');
    wire.feed(w.dataFrame(1, chunk), w.dataFrame(1, chunk), w.dataFrame(1, chunk));
    await w.turn();
    assert.strictEqual(received, 48000);
    const updates = () => wire.take().filter((f) => f.type === TYPE.WINDOW_UPDATE)
      .map((f) => [f.id, f.payload.readUInt32BE(0)]);
    assert.deepStrictEqual(updates(), [[0, 48000]]);
    stream.readStart();
    await w.turn();
    assert.deepStrictEqual(updates(), [[1, 48000]]);
    wire.session.destroy(0, true);
  }

  // A failed socket write fails the stream writes it carried, with its
  // status: at once (a synchronous failure) or on completion.
  for (const [sync, status] of [[true, UV_EPIPE], [false, -104]]) {
    const log = [];
    let stream;
    const wire = await withRequest((s) => { stream = s; });
    stream.respond(h2.packHeaders([[':status', 200]]), 0);
    if (sync) wire.syncStatus = status;
    else wire.status = status;
    h2.write(stream, Buffer.from('payload'), (st) => log.push(st));
    await w.turn();
    assert.deepStrictEqual(log, [status]);
    wire.syncStatus = 0;
    wire.session.destroy(0, true);
  }

  // destroy(): twice is once; with the socket there a GOAWAY carries the
  // code, with the socket gone nothing is written; "ondone" waits for a
  // write in flight, and one that is not a function is skipped.
  {
    const wire = await w.serverSession();
    let done = 0;
    wire.session.ondone = () => done++;
    wire.hold = true;
    wire.session.ping(undefined, () => {});
    await w.turn();
    assert.strictEqual(wire.held.length, 1);
    wire.session.destroy(constants.NGHTTP2_ENHANCE_YOUR_CALM, false);
    wire.session.destroy(constants.NGHTTP2_ENHANCE_YOUR_CALM, false);
    assert.strictEqual(done, 0);
    wire.hold = false;
    wire.release();
    // The GOAWAY goes out after the write in flight, then "ondone".
    assert.strictEqual(done, 0);
    await w.turn();
    assert.strictEqual(done, 1);
    const goaway = wire.take().filter((f) => f.type === TYPE.GOAWAY);
    assert.deepStrictEqual(goaway.map(w.errorCode), [constants.NGHTTP2_ENHANCE_YOUR_CALM]);
  }
  {
    const wire = await w.serverSession();
    wire.session.ondone = 5;
    wire.session.destroy(0, true);
    await w.turn();
    assert.deepStrictEqual(wire.take(), []);
  }

  // A session destroyed with its socket gone while a write is in flight
  // cancels the stream writes that write carried, then calls "ondone".
  {
    const log = [];
    let stream;
    const wire = await withRequest((s) => { stream = s; });
    stream.respond(h2.packHeaders([[':status', 200]]), 0);
    wire.hold = true;
    h2.write(stream, Buffer.from('payload'), (st) => log.push(st));
    await w.turn();
    assert.strictEqual(wire.held.length, 1);
    wire.session.ondone = () => log.push('done');
    wire.session.destroy(0, true);
    assert.deepStrictEqual(log, [UV_ECANCELED, 'done']);
    wire.release(UV_ECANCELED);
    assert.deepStrictEqual(log, [UV_ECANCELED, 'done']);
  }

  // Two operations in one call leave in one socket write.
  {
    const wire = w.wiredSession(h2.CLIENT);
    await w.turn();
    wire.writes = [];
    const stream = wire.session.request(h2.packHeaders(REQUEST),
                                        constants.STREAM_OPTION_EMPTY_PAYLOAD, 0, 16, false);
    assert.strictEqual(stream.id(), 1);
    assert.strictEqual(wire.session.ping(undefined, () => {}), true);
    await w.turn();
    assert.strictEqual(wire.writes.length, 1);
    assert.deepStrictEqual(w.parseFrames(wire.writes[0]).map((f) => f.type).sort(),
                           [TYPE.HEADERS, TYPE.PING]);
    assert.strictEqual(wire.session.updateChunksSent(), 2);
    assert.strictEqual(wire.session.chunksSentSinceLastWrite, 2);
    wire.session.destroy(0, true);
  }

  // A clean stream close that waits for nghttp2's output is skipped once
  // the session has been destroyed meanwhile.
  {
    const closes = [];
    const wire = await w.serverSession({
      headers(stream) {
        stream.events = { streamClose(code) { closes.push(code); return false; } };
        stream.respond(h2.packHeaders([[':status', 200]]),
                       constants.STREAM_OPTION_EMPTY_PAYLOAD);
        // Output nghttp2 still has when the stream closes.
        wire.session.ping(undefined, () => {});
      },
    });
    const onwrite = wire.stream.onwrite;
    wire.stream.onwrite = function(req, bufs) {
      const ret = onwrite.call(this, req, bufs);
      wire.session.destroy(0, true);
      return ret;
    };
    wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    await w.turn(6);
    assert.deepStrictEqual(closes, []);
  }

  // A destroyed session whose SETTINGS were never acknowledged is collected,
  // although the settings callback reaches it. (Its streams are destroyed
  // first, as the script half does: the session holds them strongly.)
  {
    let collected = 0;
    const registry = new FinalizationRegistry(() => collected++);
    const make = (i) => {
      const streams = [];
      const wire = w.wiredSession(h2.SERVER, {
        headers(stream) { streams.push(stream); },
      });
      const { session } = wire;
      session.settings(() => session);
      registry.register(session, i);
      wire.feed(w.PREFACE, w.settingsFrame(),
                w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
      for (const stream of streams) stream.destroy();
      session.destroy(0, false);
    };
    for (let i = 0; i < 20; i++) make(i);
    for (let i = 0; i < 8 && collected < 20; i++) {
      await w.turn();
      globalThis.gc();
    }
    assert.strictEqual(collected, 20);
  }

  // Closed streams are reported within a turn although the session always
  // has more output queued (here a PING answered every turn while the
  // socket's write is held), and streams whose objects the script still
  // holds no longer count against the stream limit: with a limit of 2 the
  // next request is served, not reset with ENHANCE_YOUR_CALM.
  {
    const closed = [];
    const served = [];
    const wire = await w.serverSession({
      headers(stream, id) {
        served.push(id);
        // Kept open on the script side, as a stream that still has unread
        // data would be.
        stream.events = { streamClose() { closed.push(id); return true; } };
        stream.respond(h2.packHeaders([[':status', 200]]), 0);
        h2.write(stream, Buffer.from('ok'));
        h2.shutdown(stream);
      },
    }, { settings: { 4: 2 } });
    wire.hold = true;
    wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM),
              w.headersFrame(3, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    for (let i = 0; i < 6; i++) {
      wire.feed(w.pingFrame('pingpong'));
      await w.turn(1);
    }
    assert.deepStrictEqual(closed, [1, 3]);
    wire.hold = false;
    wire.release();
    await w.turn();
    wire.take();
    wire.feed(w.headersFrame(5, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    await w.turn();
    assert.deepStrictEqual(served, [1, 3, 5]);
    assert.deepStrictEqual(wire.take().filter((f) => f.type === TYPE.RST_STREAM), []);
    wire.session.destroy(0, true);
  }

  // Header strings outlive their session: nghttp2's buffers left its
  // account when they became strings.
  {
    let kept;
    const wire = await w.serverSession({
      headers(stream, id, cat, flags, list) { kept = list; },
    });
    wire.feed(w.headersFrame(1, [...REQUEST, ['x-custom-name', 'custom value']],
                             FLAG.END_HEADERS | FLAG.END_STREAM));
    wire.session.destroy(0, true);
    await w.turn();
    globalThis.gc();
    await w.turn();
    globalThis.gc();
    assert.deepStrictEqual(kept.slice(8), ['x-custom-name', 'custom value']);
  }
})().then(() => {
  process.exitCode = 0;
});
