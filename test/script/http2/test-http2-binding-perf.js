'use strict';
// Flags: --expose-internals --no-warnings
// Performance entries of type "http2": one "Http2Stream" per destroyed
// stream and one "Http2Session" per closed session while observed, with
// their details; 0 for events that never happened; none once nobody
// observes.

const assert = require('assert');
const { PerformanceObserver } = require('perf_hooks');
const h2 = require('../../fixtures/http2/h2-binding');
const w = require('../../fixtures/http2/h2-wire');
const { constants } = h2;
const { FLAG, REQUEST } = w;

const entries = [];
const obs = new PerformanceObserver((list) => entries.push(...list.getEntries()));
obs.observe({ entryTypes: ['http2'] });

// A server session answering every request with a body of `id` bytes.
async function serve(ids, { keep = false } = {}) {
  const wire = await w.serverSession({
    headers(stream, id) {
      stream.events = { streamClose() { this.destroy(); return true; } };
      stream.respond(h2.packHeaders([[':status', 200]]), 0);
      h2.write(stream, Buffer.alloc(id, 'b'));
      h2.shutdown(stream);
    },
  });
  for (const id of ids)
    wire.feed(w.headersFrame(id, REQUEST, FLAG.END_HEADERS | FLAG.END_STREAM));
  await w.turn(6);
  if (!keep) wire.session.destroy(0, false);
  await w.turn(6);
  return wire;
}

(async () => {
  await serve([1, 3, 5]);
  await new Promise(setImmediate);
  const streams = entries.filter((e) => e.name === 'Http2Stream');
  const sessions = entries.filter((e) => e.name === 'Http2Session');
  assert.deepStrictEqual(streams.map((e) => e.detail.id).sort(), [1, 3, 5]);
  for (const e of streams) {
    assert.strictEqual(e.entryType, 'http2');
    assert.strictEqual(e.detail.bytesWritten, e.detail.id);
    // No DATA was received: a time for it would be made up.
    assert.strictEqual(e.detail.bytesRead, 0);
    assert.strictEqual(e.detail.timeToFirstByte, 0);
    assert.ok(e.detail.timeToFirstByteSent >= 0);
    assert.ok(e.detail.timeToFirstHeader >= 0);
    assert.ok(e.duration >= 0 && e.startTime > 0);
  }
  assert.strictEqual(sessions.length, 1);
  const { detail } = sessions[0];
  assert.strictEqual(detail.type, 'server');
  assert.strictEqual(detail.streamCount, 3);
  assert.strictEqual(detail.maxConcurrentStreams, 3);
  assert.ok(detail.framesReceived >= 3 && detail.framesSent >= 6);
  assert.ok(detail.bytesWritten > 9 && detail.bytesRead > 0);
  // The average stream duration is the mean of the three, at most the
  // longest one.
  const durations = streams.map((e) => e.duration);
  assert.ok(detail.streamAverageDuration > 0);
  assert.ok(detail.streamAverageDuration <= Math.max(...durations) + 0.01);
  assert.strictEqual(detail.pingRTT, 0);

  // Nobody observing: nothing made.
  obs.disconnect();
  entries.length = 0;
  await serve([1]);
  await new Promise(setImmediate);
  assert.deepStrictEqual(entries, []);
  assert.strictEqual(constants.NGHTTP2_SESSION_SERVER, 0);
})().then(() => { process.exitCode = 0; });
