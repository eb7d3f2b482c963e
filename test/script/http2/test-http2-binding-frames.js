'use strict';
// Flags: --expose-internals --no-warnings
// Frames from a peer into a server session: the refused-stream and
// invalid-frame flood limits at their edges, pings and settings (their
// limits and acknowledgements), header limits, PRIORITY, ORIGIN, ALTSVC
// and GOAWAY, and what a session does with input while its own write is
// in flight.

const assert = require('assert');
const h2 = require('../../fixtures/http2/h2-binding');
const w = require('../../fixtures/http2/h2-wire');
const { constants } = h2;
const { TYPE, FLAG, REQUEST } = w;

const ERR_CALLBACK_FAILURE = -902;

function setField32(session, offset, value) {
  new DataView(session.fields.buffer).setUint32(offset, value, true);
}

(async () => {
  // Refused streams: once the session's memory is spent (here by a response
  // the peer's window holds back), new streams are refused although nghttp2
  // would take them. With limit L, refusals 1 to L + 1 get RST_STREAM with
  // ENHANCE_YOUR_CALM and the next one ends the receive.
  for (const limit of [0, 3, undefined]) {
    const log = [];
    let first = true;
    const wire = await w.serverSession({
      headers(stream, id) {
        log.push(['headers', id]);
        stream.events = { streamClose() { return true; } };
        if (!first) return;
        first = false;
        stream.respond(h2.packHeaders([[':status', 200]]), 0);
        h2.write(stream, Buffer.alloc(1100000));
      },
      error(code, custom) { log.push(['error', code, custom]); },
    }, { options: { 8: 1 } });
    const max = limit === undefined ? 100 : limit;
    if (limit !== undefined)
      setField32(wire.session, h2.binding.kSessionMaxRejectedStreams, limit);
    wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    await w.turn();
    assert.deepStrictEqual(log, [['headers', 1]]);
    wire.take();
    log.length = 0;
    const frames = [];
    for (let i = 0; i < max + 2; i++) {
      frames.push(w.headersFrame(3 + 2 * i, REQUEST,
                                 FLAG.END_HEADERS | FLAG.END_STREAM));
    }
    wire.feed(...frames);
    await w.turn();
    const rsts = wire.take().filter((f) => f.type === TYPE.RST_STREAM);
    assert.strictEqual(rsts.length, max + 1, `limit ${limit}`);
    for (const f of rsts)
      assert.strictEqual(w.errorCode(f), constants.NGHTTP2_ENHANCE_YOUR_CALM);
    assert.deepStrictEqual(log, [['error', ERR_CALLBACK_FAILURE, null]]);
    wire.session.destroy(0, true);
  }
})().then(async () => {
  // Empty DATA frames without END_STREAM count as invalid: with limit L the
  // (L + 2)th ends the receive with the custom code.
  for (const limit of [0, 5, undefined]) {
    const log = [];
    const wire = await w.serverSession({
      headers(stream) {
        stream.events = { streamClose() { return true; } };
        h2.readStream(stream, { end() { log.push('end'); } });
      },
      error(code, custom) { log.push([code, custom]); },
    });
    if (limit !== undefined)
      setField32(wire.session, h2.binding.kSessionMaxInvalidFrames, limit);
    const max = limit === undefined ? 1000 : limit;
    wire.feed(w.headersFrame(1, REQUEST));
    const empties = [];
    for (let i = 0; i < max + 1; i++) empties.push(w.dataFrame(1, ''));
    wire.feed(...empties);
    assert.deepStrictEqual(log, [], `limit ${limit}`);
    wire.feed(w.dataFrame(1, ''));
    assert.deepStrictEqual(log, [[ERR_CALLBACK_FAILURE,
                                  'ERR_HTTP2_TOO_MANY_INVALID_FRAMES']]);
    wire.session.destroy(0, true);
  }

  // An invalid frame with a non-fatal code is only counted: a zero window
  // update reaches no script callback, nghttp2 answers it with GOAWAY.
  {
    const log = [];
    const wire = await w.serverSession({
      headers(stream) { stream.events = { streamClose() { return true; } }; },
      error(code, custom) { log.push([code, custom]); },
    });
    wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM),
              w.frame(TYPE.WINDOW_UPDATE, 0, 1, Buffer.alloc(4)));
    await w.turn();
    assert.deepStrictEqual(log, []);
    const goaway = wire.take().find((f) => f.type === TYPE.GOAWAY);
    assert.strictEqual(w.errorCode(goaway), constants.NGHTTP2_PROTOCOL_ERROR);
    wire.session.destroy(0, true);
  }

  // An empty DATA frame with END_STREAM ends the stream's reading and is
  // not counted.
  {
    const log = [];
    const wire = await w.serverSession({
      headers(stream) {
        stream.events = { streamClose() { return true; } };
        h2.readStream(stream, { end(code) { log.push(['end', code]); } });
      },
      error(code) { log.push(['error', code]); },
    });
    setField32(wire.session, h2.binding.kSessionMaxInvalidFrames, 0);
    wire.feed(w.headersFrame(1, REQUEST), w.dataFrame(1, '', FLAG.END_STREAM));
    assert.deepStrictEqual(log, [['end', -4095]]);
    wire.session.destroy(0, true);
  }

  // Acknowledgements nobody asked for are protocol errors: a PING's reaches
  // the script, nghttp2 itself answers a SETTINGS one with GOAWAY.
  {
    const log = [];
    const wire = await w.serverSession({ error(code) { log.push(code); } });
    wire.feed(w.pingFrame('abcdefgh', FLAG.ACK));
    assert.deepStrictEqual(log, [-505]);
    wire.feed(w.settingsFrame([], FLAG.ACK));
    await w.turn();
    const goaway = wire.take().find((f) => f.type === TYPE.GOAWAY);
    assert.strictEqual(w.errorCode(goaway), constants.NGHTTP2_PROTOCOL_ERROR);
    wire.session.destroy(0, true);
  }

  // A PING from the peer reaches the script only while it listens; nghttp2
  // acknowledges it either way.
  for (const listening of [false, true]) {
    const log = [];
    const wire = await w.serverSession({ ping(payload) { log.push(payload.toString()); } });
    if (listening) wire.session.fields[0] |= 1 << h2.binding.kSessionHasPingListeners;
    wire.feed(w.pingFrame('12345678'));
    await w.turn();
    assert.deepStrictEqual(log, listening ? ['12345678'] : []);
    const acks = wire.take().filter((f) => f.type === TYPE.PING);
    assert.strictEqual(acks.length, 1);
    assert.strictEqual(acks[0].flags, FLAG.ACK);
    assert.strictEqual(acks[0].payload.toString(), '12345678');
    wire.session.destroy(0, true);
  }

  // The peer's SETTINGS clears "remote settings up to date" with or without
  // a listener; the listener is called only when there is one.
  for (const listening of [false, true]) {
    let calls = 0;
    const wire = await w.serverSession({ settings() { calls++; } });
    const bit = 1 << h2.binding.kSessionRemoteSettingsIsUpToDate;
    wire.session.fields[0] |= bit;
    if (listening)
      wire.session.fields[0] |= 1 << h2.binding.kSessionHasRemoteSettingsListeners;
    // Before any new SETTINGS, remoteSettings() reads the peer's values.
    h2.binding.settingsBuffer[7] = 0x55;
    wire.session.remoteSettings();
    assert.strictEqual(h2.binding.settingsBuffer[7], 0x55);
    assert.strictEqual(h2.binding.settingsBuffer[2], 65535);
    wire.feed(w.settingsFrame([[4, 1000]]));
    assert.strictEqual(wire.session.fields[0] & bit, 0);
    assert.strictEqual(calls, listening ? 1 : 0);
    wire.session.remoteSettings();
    assert.strictEqual(h2.binding.settingsBuffer[2], 1000);
    wire.session.destroy(0, true);
  }

  // Outstanding pings and settings: the limit plus one is refused at once,
  // its callback run before the call returns; acknowledgements complete
  // the oldest, whatever their payload.
  for (const [option, value, limit] of [[null, null, 10], [6, 2, 2], [6, 1, 1]]) {
    const wire = await w.serverSession({}, { options: option === null ? {} : { [option]: value } });
    const results = [];
    for (let i = 0; i < limit; i++) {
      assert.strictEqual(wire.session.ping(Buffer.from(`ping${i}abc`), (ack, ms, payload) => {
        results.push([i, ack, payload && payload.toString()]);
      }), true);
    }
    let refused = false;
    assert.strictEqual(wire.session.ping(undefined, (ack) => { refused = !ack; }), false);
    assert.strictEqual(refused, true);
    wire.feed(w.pingFrame('xxxxxxxx', FLAG.ACK));
    assert.deepStrictEqual(results, [[0, true, 'xxxxxxxx']]);
    wire.session.destroy(0, true);
    await w.turn();
    assert.strictEqual(results.length, limit);
  }
  for (const [options, limit] of [[{}, 10], [{ 7: 1 }, 1]]) {
    const wire = w.wiredSession(h2.SERVER, {}, { options });
    const results = [];
    // The session's own initial SETTINGS is outstanding too.
    for (let i = 1; i < limit; i++)
      assert.strictEqual(wire.session.settings((ack) => results.push(ack)), true);
    let refused;
    assert.strictEqual(wire.session.settings((ack) => { refused = ack; }), false);
    assert.strictEqual(refused, false);
    wire.session.destroy(0, true);
  }

  // A ping without payload carries its start time, and the callback gets
  // those bytes back; outstanding pings complete as not acknowledged after
  // the session closes, on a later turn.
  {
    const wire = await w.serverSession();
    const log = [];
    wire.session.ping(undefined, (ack, ms, payload) => log.push(['first', ack, payload]));
    wire.session.ping(undefined, (ack, ms, payload) => log.push(['second', ack, payload]));
    await w.turn();
    const pings = wire.take().filter((f) => f.type === TYPE.PING);
    assert.strictEqual(pings.length, 2);
    wire.feed(w.pingFrame(pings[0].payload, FLAG.ACK));
    assert.deepStrictEqual(log, [['first', true, pings[0].payload]]);
    wire.session.destroy(0, false);
    assert.strictEqual(log.length, 1);
    await w.turn();
    assert.deepStrictEqual(log[1], ['second', false, undefined]);
  }

  // Header pairs: a server allows at least 4, a client at least 1.
  for (const [option, pairs, refused] of [
    [undefined, 128, false], [undefined, 129, true],
    [2, 4, false], [2, 5, true], [0, 4, false], [6, 6, false], [6, 7, true],
  ]) {
    const log = [];
    const options = option === undefined ? {} : { 5: option };
    const wire = await w.serverSession({
      headers(stream, id) { log.push(id); stream.events = { streamClose() { return true; } }; },
    }, { options });
    const extra = [];
    for (let i = REQUEST.length; i < pairs; i++) extra.push([`x-h${i}`, 'v']);
    wire.feed(w.headersFrame(1, [...REQUEST, ...extra]));
    await w.turn();
    const rst = wire.take().filter((f) => f.type === TYPE.RST_STREAM);
    assert.deepStrictEqual(log, refused ? [] : [1], `${option} ${pairs}`);
    assert.strictEqual(rst.length, refused ? 1 : 0, `${option} ${pairs}`);
    if (refused) assert.strictEqual(w.errorCode(rst[0]), constants.NGHTTP2_ENHANCE_YOUR_CALM);
    // A new block on another stream starts counting again.
    if (refused) {
      wire.feed(w.headersFrame(3, REQUEST));
      assert.deepStrictEqual(log, [3]);
    }
    wire.session.destroy(0, true);
  }

  // Header length: name + value + 32 per header against the local
  // SETTINGS_MAX_HEADER_LIST_SIZE; reaching it exactly is allowed.
  {
    const base = REQUEST.reduce((n, [k, v]) => n + k.length + v.length + 32, 0);
    const limit = 400;
    for (const [padding, refused] of [[limit - base - 37, false], [limit - base - 36, true]]) {
      const log = [];
      const wire = w.wiredSession(h2.SERVER, {
        headers(stream, id, cat, flags, list) {
          log.push(list.length / 2);
          stream.events = { streamClose() { return true; } };
        },
      }, { settings: { 5: limit } });
      await w.turn();
      wire.feed(w.PREFACE, w.settingsFrame(), w.settingsFrame([], FLAG.ACK));
      await w.turn();
      wire.take();
      wire.feed(w.headersFrame(1, [...REQUEST, ['x-pad', 'p'.repeat(padding)]]));
      await w.turn();
      const rst = wire.take().filter((f) => f.type === TYPE.RST_STREAM);
      assert.deepStrictEqual(log, refused ? [] : [5], `padding ${padding}`);
      assert.strictEqual(rst.length, refused ? 1 : 0);
      wire.session.destroy(0, true);
    }
  }

  // Never-indexed headers are listed as sensitive; an empty name is
  // dropped, an empty value kept.
  {
    let seen;
    const wire = await w.serverSession({
      headers(stream, id, cat, flags, list, sensitive) {
        seen = { list, sensitive, cat, flags };
        stream.events = { streamClose() { return true; } };
      },
    });
    wire.feed(w.headersFrame(1, [...REQUEST, ['authorization', 'secret', true],
                                 ['x-empty', ''], ['cookie', 'c=1', true]],
                             FLAG.END_HEADERS | FLAG.END_STREAM));
    assert.deepStrictEqual(seen.sensitive, ['authorization', 'cookie']);
    assert.deepStrictEqual(seen.list.slice(8), ['authorization', 'secret',
                                                'x-empty', '', 'cookie', 'c=1']);
    assert.strictEqual(seen.cat, constants.NGHTTP2_HCAT_REQUEST);
    assert.strictEqual(seen.flags, FLAG.END_HEADERS | FLAG.END_STREAM);
    wire.session.destroy(0, true);
  }

  // PRIORITY frames reach the script only while it listens, also for
  // streams the session does not know.
  for (const listeners of [0, 1]) {
    const log = [];
    const wire = await w.serverSession({ priority(...args) { log.push(args); } });
    wire.session.fields[h2.binding.kSessionPriorityListenerCount] = listeners;
    const spec = Buffer.alloc(5);
    spec.writeUInt32BE((0x80000000 | 3) >>> 0, 0);
    spec[4] = 41;
    wire.feed(w.frame(TYPE.PRIORITY, 0, 7, spec));
    assert.deepStrictEqual(log, listeners ? [[7, 3, 42, true]] : []);
    wire.session.destroy(0, true);
  }

  // GOAWAY from the peer: code, last stream id and opaque data.
  {
    const log = [];
    const wire = await w.serverSession({ goaway(...args) { log.push(args); } });
    const payload = Buffer.alloc(8);
    payload.writeUInt32BE(0, 0);
    payload.writeUInt32BE(constants.NGHTTP2_ENHANCE_YOUR_CALM, 4);
    wire.feed(w.frame(TYPE.GOAWAY, 0, 0, Buffer.concat([payload, Buffer.from('why')])));
    assert.strictEqual(log.length, 1);
    assert.strictEqual(log[0][0], constants.NGHTTP2_ENHANCE_YOUR_CALM);
    assert.strictEqual(log[0][1], 0);
    assert.strictEqual(log[0][2].toString(), 'why');
    wire.session.destroy(0, true);
  }

  // goaway() with no last stream id names the last one processed.
  {
    const wire = await w.serverSession({
      headers(stream) { stream.events = { streamClose() { return true; } }; },
    });
    wire.feed(w.headersFrame(5, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    await w.turn();
    wire.take();
    wire.session.goaway(constants.NGHTTP2_NO_ERROR, 0, Buffer.from('x'));
    await w.turn();
    const goaway = wire.take().find((f) => f.type === TYPE.GOAWAY);
    assert.strictEqual(goaway.payload.readUInt32BE(0), 5);
    assert.strictEqual(goaway.payload.subarray(8).toString(), 'x');
    wire.session.destroy(0, true);
  }

  // ORIGIN and ALTSVC reach client sessions; ALTSVC only while listened to.
  for (const altsvcListening of [false, true]) {
    const log = [];
    const wire = w.wiredSession(h2.CLIENT, {
      origin(list) { log.push(['origin', list]); },
      altsvc(...args) { log.push(['altsvc', ...args]); },
    });
    if (altsvcListening)
      wire.session.fields[0] |= 1 << h2.binding.kSessionHasAltsvcListeners;
    await w.turn();
    wire.feed(w.settingsFrame());
    const origin = (s) => {
      const b = Buffer.alloc(2 + s.length);
      b.writeUInt16BE(s.length, 0);
      b.write(s, 2, 'latin1');
      return b;
    };
    wire.feed(w.frame(TYPE.ORIGIN, 0, 0,
                      Buffer.concat([origin('https://a.example'), origin('https://b.example')])));
    wire.feed(w.frame(TYPE.ORIGIN, 0, 0));
    wire.feed(w.frame(TYPE.ALTSVC, 0, 0, Buffer.concat([origin('https://a.example'),
                                                        Buffer.from('h2=":443"')])));
    const expected = [['origin', ['https://a.example', 'https://b.example']], ['origin', []]];
    if (altsvcListening) expected.push(['altsvc', 0, 'https://a.example', 'h2=":443"']);
    assert.deepStrictEqual(log, expected);
    wire.session.destroy(0, true);
  }

  // A server's origin() and altsvc() frames on the wire.
  {
    const wire = await w.serverSession();
    wire.session.origin('https://a.example\0https://bb.example\0', 2);
    wire.session.altsvc(0, 'https://a.example', 'h2=":8000"');
    await w.turn();
    const frames = wire.take();
    const origin = frames.find((f) => f.type === TYPE.ORIGIN);
    assert.strictEqual(origin.payload.readUInt16BE(0), 17);
    assert.strictEqual(origin.payload.subarray(2, 19).toString(), 'https://a.example');
    assert.strictEqual(origin.payload.readUInt16BE(19), 18);
    const altsvc = frames.find((f) => f.type === TYPE.ALTSVC);
    assert.strictEqual(altsvc.payload.subarray(19).toString(), 'h2=":8000"');
    wire.session.destroy(0, true);
  }

  // receive() feeds bytes as a read of the socket would; an empty buffer
  // does nothing.
  {
    const log = [];
    const wire = w.wiredSession(h2.SERVER, {
      headers(stream, id) {
        log.push(id);
        stream.events = { streamClose() { return true; } };
      },
    });
    await w.turn();
    wire.session.receive(new ArrayBuffer(0));
    wire.session.receive(new Uint8Array(Buffer.concat([w.PREFACE, w.settingsFrame()])).buffer);
    wire.session.receive(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    assert.deepStrictEqual(log, [1]);
    await w.turn();
    assert.ok(wire.take().some((f) => f.type === TYPE.SETTINGS && f.flags === FLAG.ACK));
    wire.session.destroy(0, true);
  }

  // Padding strategies: aligned frames end on 8 bytes with the 9-byte
  // header counted, max pads to the largest payload nghttp2 allows (at most
  // 256 bytes more than the data).
  for (const [strategy, check] of [
    [constants.PADDING_STRATEGY_ALIGNED, (f) => (f.payload.length + 9) % 8 === 0],
    [constants.PADDING_STRATEGY_MAX, (f) => f.payload.length === 10 + 256],
  ]) {
    const wire = await w.serverSession({
      headers(stream) {
        stream.events = { streamClose() { return true; } };
        stream.respond(h2.packHeaders([[':status', 200]]), 0);
        h2.write(stream, Buffer.from('0123456789'));
        h2.shutdown(stream);
      },
    }, { options: { 4: strategy } });
    wire.feed(w.headersFrame(1, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
    await w.turn();
    const data = wire.take().filter((f) => f.type === TYPE.DATA && f.id === 1);
    assert.strictEqual(data.length, 1);
    assert.strictEqual(data[0].flags & FLAG.PADDED, FLAG.PADDED, `strategy ${strategy}`);
    assert.ok(check(data[0]), `strategy ${strategy}: ${data[0].payload.length}`);
    // The pad length byte, the body, then zeros.
    const padlen = data[0].payload[0];
    assert.strictEqual(data[0].payload.subarray(1, 11).toString(), '0123456789');
    assert.strictEqual(data[0].payload.length, 11 + padlen);
    assert.ok(data[0].payload.subarray(11).every((b) => b === 0));
    wire.session.destroy(0, true);
  }

  // A peer that does not speak HTTP/2 at all.
  {
    const log = [];
    const wire = w.wiredSession(h2.SERVER, { error(code) { log.push(code); } });
    await w.turn();
    wire.feed(Buffer.from('GET / HTTP/1.1\r\nHost: x\r\n\r\n'));
    assert.ok(log.includes(-505) || log.includes(-903), String(log));
    wire.session.destroy(0, true);
  }

  // While the session's own write is in flight it reads nothing more, and
  // DATA arriving then pauses the receive; the rest of that input is taken
  // after the write, before anything new is sent.
  {
    const got = [];
    const wire = await w.serverSession({
      headers(stream) {
        stream.events = { streamClose() { return true; } };
        h2.readStream(stream, { data(b) { got.push(b.toString()); } });
        stream.respond(h2.packHeaders([[':status', 200]]), 0);
      },
    });
    wire.hold = true;
    wire.feed(w.headersFrame(1, REQUEST));
    await w.turn();
    assert.strictEqual(wire.held.length, 1);
    assert.strictEqual(wire.reading, false);
    wire.feed(w.dataFrame(1, 'one'), w.dataFrame(1, 'two'));
    // One chunk went to the stream, the other waits for the write.
    assert.deepStrictEqual(got, ['one']);
    wire.hold = false;
    wire.release();
    assert.deepStrictEqual(got, ['one', 'two']);
    assert.strictEqual(wire.reading, true);
    wire.session.destroy(0, true);
  }
});
