// Flags: --expose-internals --expose-gc
'use strict';
// Pipes between JSStreams that scripts drop in every state are collected
// (or kept, while open) without touching streams that died with them and
// without calling script code from the collector.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { JSStream } = internalBinding('js_stream');
const { StreamPipe } = internalBinding('stream_pipe');
const { WriteWrap } = internalBinding('stream_wrap');

const calls = { onunpipe: 0, script: 0 };

function makePair() {
  const source = new JSStream();
  const sink = new JSStream();
  source.onread = () => {};
  source.onreadstart = () => 0;
  source.onreadstop = () => { calls.script++; return 0; };
  sink.onwrite = () => 0;  // writes stay in flight
  sink.onshutdown = () => { calls.script++; return 0; };
  return { source, sink };
}

// [state, onunpipe calls expected]
const states = [
  ['never started', 0],
  ['open', 0],
  ['ended', 1],
  ['unpiped with a write in flight', 1],
];

let expectedUnpipes = 0;
(function dropPipes() {
  for (const [state, unpipes] of states) {
    for (let i = 0; i < 20; i++) {
      const { source, sink } = makePair();
      const pipe = new StreamPipe(source, sink);
      pipe.onunpipe = () => calls.onunpipe++;
      expectedUnpipes += unpipes;
      if (state === 'never started') continue;
      pipe.start();
      if (state === 'ended') {
        sink.onwrite = (req) => { setImmediate(() => sink.finishWrite(req, 0)); return 0; };
        source.readBuffer(Buffer.from('x'));
        source.emitEOF();
      } else if (state === 'unpiped with a write in flight') {
        source.readBuffer(Buffer.from('y'));
        pipe.unpipe();
      }
    }
  }
  // Requests of a sink collected while in flight are dropped with it.
  new JSStream().writeUtf8String(new WriteWrap(), 'z');
})();

// Once the ended pipes have finished (a few turns of the loop, however slow
// the build), collections call no script code.
function afterTurns(turns, fn) {
  if (turns === 0 || calls.onunpipe === expectedUnpipes) return fn();
  setImmediate(() => afterTurns(turns - 1, fn));
}
afterTurns(100, () => {
  const scriptCalls = calls.script;
  assert.strictEqual(calls.onunpipe, expectedUnpipes);
  globalThis.gc();
  setImmediate(() => {
    globalThis.gc();
    assert.strictEqual(calls.script, scriptCalls);
    assert.strictEqual(calls.onunpipe, expectedUnpipes);
  });
});
