'use strict';
// finished and pipeline (callback and promise forms).

const assert = require('assert');
const stream = require('stream');
const { Readable, Writable, Duplex, Transform, PassThrough, finished, pipeline } = stream;
const promises = require('stream/promises');
const { promisify } = require('util');
const { mustCall } = require('../common.js');

const readable = () => new Readable({ read() {} });
const writable = () => new Writable({ write(c, e, cb) { cb(); } });
const duplex = () => new Duplex({ read() {}, write(c, e, cb) { cb(); } });

// finished on every kind: clean end, error, premature close, already done.
for (const [name, make, complete] of [
  ['Readable', readable, (s) => { s.push(null); s.resume(); }],
  ['Writable', writable, (s) => s.end('x')],
  ['Duplex', duplex, (s) => { s.push(null); s.resume(); s.end(); }],
  ['Transform', () => new Transform({ transform(c, e, cb) { cb(null, c); } }), (s) => { s.resume(); s.end('x'); }],
  ['PassThrough', () => new PassThrough(), (s) => { s.resume(); s.end('x'); }],
]) {
  {
    const s = make();
    finished(s, mustCall(function(err) {
      assert.strictEqual(err, undefined, name);
      assert.strictEqual(this, s);
    }));
    complete(s);
  }
  {
    const s = make();
    finished(s, mustCall((err) => assert.strictEqual(err.message, 'fail', name)));
    s.destroy(new Error('fail'));
  }
  {
    const s = make();
    finished(s, mustCall((err) => assert.strictEqual(err.code, 'ERR_STREAM_PREMATURE_CLOSE', name)));
    s.destroy();
  }
  {
    const s = make();
    complete(s);
    s.on('close', mustCall(() => {
      let sync = true;
      finished(s, mustCall((err) => {
        assert.strictEqual(err, undefined, name);
        assert.strictEqual(sync, false);
      }));
      sync = false;
    }));
  }
}

// { error: false } ignores "error" and reports at "close".
{
  const s = new Readable({ read() {}, autoDestroy: false });
  finished(s, { error: false }, mustCall((err) => assert.strictEqual(err.code, 'ERR_STREAM_PREMATURE_CLOSE')));
  s.on('error', () => {});
  s.emit('error', new Error('ignored'));
  setImmediate(() => s.destroy());
}

// The cleanup function silences the callback; a signal aborts the wait.
{
  const s = readable();
  const cleanup = finished(s, () => assert.fail('cleaned up'));
  cleanup();
  s.destroy();

  const ac = new AbortController();
  finished(readable(), { signal: ac.signal }, mustCall((err) => assert.strictEqual(err.name, 'AbortError')));
  ac.abort();
}

// Argument errors are thrown.
for (const [args, code] of [
  [[{}, () => {}], 'ERR_INVALID_ARG_TYPE'],
  [[readable(), 'x'], 'ERR_INVALID_ARG_TYPE'],
  [[readable(), 1, () => {}], 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => finished(...args), { code });
}

// pipeline: data flows through, callback once, every stream finishes.
{
  const out = [];
  const last = pipeline(
    Readable.from(['a', 'b', 'c']),
    new Transform({ objectMode: true, transform(c, e, cb) { cb(null, c + c); } }),
    new Writable({ objectMode: true, write(c, e, cb) { out.push(c); cb(); } }),
    mustCall((err) => {
      assert.strictEqual(err, undefined);
      assert.deepStrictEqual(out, ['aa', 'bb', 'cc']);
    }),
  );
  assert.ok(last instanceof Writable);
}

// A failing middle or last step destroys every stream and reports once.
for (const failAt of [0, 1, 2]) {
  const src = new Readable({ read() {} });
  const mid = new PassThrough();
  const dst = new Writable({ write(c, e, cb) { cb(); } });
  const all = [src, mid, dst];
  pipeline(src, mid, dst, mustCall((err) => {
    assert.strictEqual(err.message, `fail ${failAt}`);
    setImmediate(mustCall(() => {
      for (const s of all) assert.strictEqual(s.destroyed, true, `step ${failAt}`);
    }));
  }));
  all[failAt].destroy(new Error(`fail ${failAt}`));
}

// A destination that closes early ends the pipeline with a premature close.
{
  const src = new Readable({ read() {} });
  const dst = writable();
  pipeline(src, dst, mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_STREAM_PREMATURE_CLOSE');
    assert.strictEqual(src.destroyed, true);
  }));
  src.push('x');
  setImmediate(() => dst.destroy());
}

// Generator steps and a final async function returning a value.
{
  const out = [];
  pipeline(
    function*() { yield 'x'; yield 'y'; },
    async function*(source) { for await (const c of source) yield c.toUpperCase(); },
    new Writable({ objectMode: true, write(c, e, cb) { out.push(c); cb(); } }),
    mustCall((err) => {
      assert.ifError(err);
      assert.deepStrictEqual(out, ['X', 'Y']);
    }),
  );

  pipeline(
    Readable.from([1, 2, 3]),
    async function(source) {
      let sum = 0;
      for await (const n of source) sum += n;
      return sum * 7;
    },
    mustCall((err, value) => {
      assert.strictEqual(err, undefined);
      assert.strictEqual(value, 42);
    }),
  );
}

// Argument and return-value errors are thrown synchronously.
for (const [args, code] of [
  [[() => {}], 'ERR_MISSING_ARGS'],
  [[readable(), writable()], 'ERR_INVALID_ARG_TYPE'],
  [[() => 42, writable(), () => {}], 'ERR_INVALID_RETURN_VALUE'],
  [[Readable.from([1]), () => 42, writable(), () => {}], 'ERR_INVALID_RETURN_VALUE'],
  [[Readable.from([1]), () => 42, () => {}], 'ERR_INVALID_RETURN_VALUE'],
]) {
  assert.throws(() => pipeline(...args), { code });
}

// An error thrown inside a generator step destroys the source.
{
  const src = Readable.from(['a', 'b']);
  pipeline(
    src,
    async function*(source) {
      for await (const c of source) {
        throw new Error(`bad chunk ${c}`);
      }
    },
    writable(),
    mustCall((err) => {
      assert.strictEqual(err.message, 'bad chunk a');
      assert.strictEqual(src.destroyed, true);
    }),
  );
}

// Promise forms: resolve, reject, abort.
(async () => {
  const out = [];
  await promises.pipeline(
    Readable.from(['p', 'q']),
    new Writable({ objectMode: true, write(c, e, cb) { out.push(c); cb(); } }),
  );
  assert.deepStrictEqual(out, ['p', 'q']);

  await assert.rejects(
    promises.pipeline(Readable.from(['x']),
                      new Writable({ write(c, e, cb) { cb(new Error('nope')); } })),
    { message: 'nope' });

  const ac = new AbortController();
  const src = new Readable({ read() {} });
  const dst = writable();
  const p = promises.pipeline(src, dst, { signal: ac.signal });
  setImmediate(() => ac.abort());
  await assert.rejects(p, { name: 'AbortError' });
  assert.strictEqual(src.destroyed, true);
  assert.strictEqual(dst.destroyed, true);

  const r = Readable.from(['z']);
  r.resume();
  await promises.finished(r);
  await assert.rejects(promises.finished(new Readable({ read() { this.destroy(new Error('e')); } }).resume()),
                       { message: 'e' });

  assert.strictEqual(promisify(pipeline), promises.pipeline);
  assert.strictEqual(promisify(finished), promises.finished);
  assert.strictEqual(stream.promises, promises);
})().then(mustCall());
