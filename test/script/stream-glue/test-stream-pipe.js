// Flags: --expose-internals
'use strict';
// StreamPipe between two JSStreams: every byte reaches the sink once and in
// order, reading pauses while a write is in flight, the end of the source
// shuts the sink down after the last write, and unpipe() hands the source
// back to its own consumer.

const assert = require('assert');
const { mustCall, mustNotCall } = require('../common.js');
const { internalBinding } = require('internal/test/binding');
const { JSStream } = internalBinding('js_stream');
const { StreamPipe } = internalBinding('stream_pipe');
const { streamBaseState, kReadBytesOrError } = internalBinding('stream_wrap');
const uv = internalBinding('uv');

// A source that pushes `chunks` one per turn of the loop while the native
// side reads, then its end. `seen` is what the source's own consumer got.
function makeSource(chunks, { onChunk = () => {} } = {}) {
  const handle = new JSStream();
  const src = { handle, reading: false, seen: [], starts: 0, stops: 0 };
  const queue = chunks.slice();
  let scheduled = false;
  const pump = () => {
    scheduled = false;
    if (!src.reading) return;
    if (queue.length === 0) {
      src.reading = false;
      handle.emitEOF();
      return;
    }
    const chunk = queue.shift();
    handle.readBuffer(chunk);
    onChunk(chunk, queue.length);
    schedule();
  };
  const schedule = () => {
    if (!scheduled) {
      scheduled = true;
      setImmediate(pump);
    }
  };
  handle.onreadstart = () => {
    src.starts++;
    src.reading = true;
    schedule();
    return 0;
  };
  handle.onreadstop = () => {
    src.stops++;
    src.reading = false;
    return 0;
  };
  handle.onread = (arrayBuffer) => {
    const nread = streamBaseState[kReadBytesOrError];
    src.seen.push(nread > 0 ? Buffer.from(arrayBuffer, 0, nread) : nread);
  };
  return src;
}

// A sink that finishes writes on the next turn ('later'), from inside
// "onwrite" ('at once'), or refuses them with `status` as the result of
// "onwrite" ('refused').
function makeSink(mode, status = 0) {
  const handle = new JSStream();
  const sink = { handle, written: [], inFlight: 0, maxInFlight: 0,
                 shutdowns: 0 };
  handle.onwrite = (req, bufs) => {
    sink.written.push(...bufs);
    if (mode === 'refused') return status;
    sink.inFlight++;
    sink.maxInFlight = Math.max(sink.maxInFlight, sink.inFlight);
    const finish = () => {
      sink.inFlight--;
      handle.finishWrite(req, status);
    };
    if (mode === 'at once') finish();
    else setImmediate(finish);
    return 0;
  };
  handle.onshutdown = (req) => {
    sink.shutdowns++;
    // The sink is shut down only once no write is in flight.
    assert.strictEqual(sink.inFlight, 0);
    setImmediate(() => handle.finishShutdown(req, 0));
    return 0;
  };
  return sink;
}

function chunksOf(sizes) {
  let n = 0;
  return sizes.map((size) => {
    const b = Buffer.alloc(size);
    for (let i = 0; i < size; i++) b[i] = (n++) & 0xff;
    return b;
  });
}

function checkLinksCleared(pipe, src, sink) {
  assert.strictEqual(pipe.source, null);
  assert.strictEqual(pipe.sink, null);
  assert.strictEqual(src.handle.pipeTarget, null);
  assert.strictEqual(sink.handle.pipeSource, null);
}

// Whole transfers: [sink mode, chunk sizes].
const transfers = [
  ['later', [1, 100, 65536, 3, 4096, 7]],
  ['at once', [5, 65536, 2, 999]],
  ['later', []],
];

for (const [mode, sizes] of transfers) {
  const chunks = chunksOf(sizes);
  const sink = makeSink(mode);
  let pipe;
  const src = makeSource(chunks, {
    onChunk: () => {
      if (mode === 'later') {
        // Back-pressure: one write in flight and the source stopped.
        assert.strictEqual(pipe.pendingWrites(), 1);
        assert.strictEqual(src.reading, false);
      } else {
        assert.strictEqual(pipe.pendingWrites(), 0);
        assert.strictEqual(src.reading, true);
      }
    },
  });
  pipe = new StreamPipe(src.handle, sink.handle);
  assert.strictEqual(pipe.isClosed(), true);
  assert.strictEqual(pipe.pendingWrites(), 0);
  assert.strictEqual(pipe.source, src.handle);
  assert.strictEqual(pipe.sink, sink.handle);
  assert.strictEqual(src.handle.pipeTarget, pipe);
  assert.strictEqual(sink.handle.pipeSource, pipe);

  pipe.onunpipe = mustCall(function() {
    assert.strictEqual(this, pipe);
    assert.strictEqual(pipe.isClosed(), true);
    setImmediate(mustCall(() => {
      checkLinksCleared(pipe, src, sink);
      assert.deepStrictEqual(Buffer.concat(sink.written),
                             Buffer.concat(chunks), mode);
      assert.strictEqual(sink.maxInFlight, sizes.length ? 1 : 0);
      assert.strictEqual(sink.shutdowns, 1);
      // The source's own consumer saw only the end.
      assert.deepStrictEqual(src.seen, [uv.UV_EOF]);
    }));
  });
  pipe.start();
  assert.strictEqual(pipe.isClosed(), false);
  assert.strictEqual(src.starts, 1);
}

// Chunks larger than one read, ended at once: what the consumer cannot take
// while a write is in flight waits in the source, in order, and the end
// waits behind it. [sink mode, chunk sizes].
for (const [mode, sizes] of [['later', [200000, 3]], ['at once', [70000]]]) {
  const chunks = chunksOf(sizes);
  const sink = makeSink(mode);
  const src = makeSource([]);
  const pipe = new StreamPipe(src.handle, sink.handle);
  src.handle.onreadstart = () => {
    src.starts++;
    if (src.starts === 1) {
      for (const chunk of chunks) src.handle.readBuffer(chunk);
      src.handle.emitEOF();
    }
    return 0;
  };
  pipe.onunpipe = mustCall(() => {
    assert.deepStrictEqual(Buffer.concat(sink.written), Buffer.concat(chunks),
                           mode);
    assert.strictEqual(sink.maxInFlight, 1, mode);
    assert.strictEqual(sink.shutdowns, 1, mode);
  });
  pipe.start();
}

// unpipe() while reads wait for the write in flight: they go back to the
// source's own consumer, so nothing taken from the source is lost.
{
  const [chunk] = chunksOf([200000]);
  const sink = makeSink('later');
  const src = makeSource([]);
  const pipe = new StreamPipe(src.handle, sink.handle);
  src.handle.onreadstart = () => {
    src.handle.readBuffer(chunk);
    pipe.unpipe();
    return 0;
  };
  pipe.onunpipe = mustCall(() => {
    assert.deepStrictEqual(
      Buffer.concat([...sink.written, ...src.seen.filter(Buffer.isBuffer)]),
      chunk);
    assert.strictEqual(sink.written.length, 1);
  });
  pipe.start();
}

// The source ends while the last write is in flight: its consumer sees the
// end at once, the sink is shut down only after that write.
{
  const sink = makeSink('later');
  const src = makeSource(chunksOf([10]));
  const pipe = new StreamPipe(src.handle, sink.handle);
  src.handle.onreadstart = () => {
    src.handle.readBuffer(Buffer.from('last'));
    assert.strictEqual(pipe.pendingWrites(), 1);
    src.handle.emitEOF();
    assert.deepStrictEqual(src.seen, [uv.UV_EOF]);
    assert.strictEqual(sink.shutdowns, 0);
    return 0;
  };
  pipe.onunpipe = mustCall(() => {
    assert.strictEqual(sink.shutdowns, 1);
    assert.deepStrictEqual(sink.written, [Buffer.from('last')]);
  });
  pipe.start();
}

// unpipe() mid-stream: later reads go back to the source's consumer, the
// write in flight still completes ("oncomplete"), and a second unpipe()
// does nothing.
{
  const sink = makeSink('later');
  let pipe;
  let unpipeReturned = false;
  const src = makeSource(chunksOf([4, 4, 4, 4]), {
    onChunk: mustCall((chunk, left) => {
      if (left !== 2) return;
      pipe.unpipe();
      unpipeReturned = true;
      assert.strictEqual(pipe.isClosed(), true);
      assert.strictEqual(pipe.pendingWrites(), 1);
      pipe.unpipe();
      // The pipe stopped the source; the consumer takes over from here.
      src.handle.onreadstart();
    }, 4),
  });
  pipe = new StreamPipe(src.handle, sink.handle);
  pipe.oncomplete = mustCall(() => {
    assert.strictEqual(pipe.pendingWrites(), 0);
  });
  pipe.onunpipe = mustCall(() => {
    assert.strictEqual(unpipeReturned, true);
  });
  process.on('exit', () => {
    assert.strictEqual(sink.written.length, 2);
    assert.strictEqual(sink.shutdowns, 0);
    assert.deepStrictEqual(src.seen.map((b) => (Buffer.isBuffer(b) ? b.length : b)),
                           [4, 4, uv.UV_EOF]);
    checkLinksCleared(pipe, src, sink);
  });
  pipe.start();
}

// A failed write ends the pipe without shutting the sink down, whether it
// fails later or is refused at once: [sink mode].
for (const mode of ['later', 'refused']) {
  const sink = makeSink(mode, uv.UV_EPIPE);
  const src = makeSource(chunksOf([8, 8, 8]));
  const pipe = new StreamPipe(src.handle, sink.handle);
  pipe.onunpipe = mustCall(() => {
    assert.strictEqual(sink.written.length, 1, mode);
    assert.strictEqual(sink.shutdowns, 0, mode);
    assert.strictEqual(src.reading, false, mode);
    assert.strictEqual(pipe.pendingWrites(), 0, mode);
  });
  pipe.start();
}

// A pipe that is never started moves nothing and calls nothing.
{
  const sink = makeSink('later');
  const src = makeSource(chunksOf([1]));
  const pipe = new StreamPipe(src.handle, sink.handle);
  pipe.onunpipe = mustNotCall();
  assert.strictEqual(src.starts, 0);
}
