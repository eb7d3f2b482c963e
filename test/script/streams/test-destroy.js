'use strict';
// The shared destroy protocol: "error" at most once, then "close".

const assert = require('assert');
const stream = require('stream');
const { Readable, Writable, Duplex, Transform, PassThrough } = stream;
const { mustCall } = require('../common.js');

const kinds = [
  ['Readable', (o) => new Readable({ read() {}, ...o })],
  ['Writable', (o) => new Writable({ write(c, e, cb) { cb(); }, ...o })],
  ['Duplex', (o) => new Duplex({ read() {}, write(c, e, cb) { cb(); }, ...o })],
  ['Transform', (o) => new Transform({ transform(c, e, cb) { cb(null, c); }, ...o })],
  ['PassThrough', (o) => new PassThrough(o)],
];

for (const [name, make] of kinds) {
  // destroy(err): "error" then "close", once each; _destroy called once.
  {
    const events = [];
    const s = make({
      destroy: mustCall(function(err, cb) { events.push('_destroy'); cb(err); }),
    });
    s.on('error', (err) => events.push(`error:${err.message}`));
    s.on('close', mustCall(() => {
      events.push('close');
      assert.deepStrictEqual(events, ['_destroy', 'error:bad', 'close'], name);
      assert.strictEqual(s.destroyed, true);
      assert.strictEqual(s.closed, true);
      assert.strictEqual(s.errored.message, 'bad');
    }));
    s.destroy(new Error('bad'));
    // A second destroy only calls its callback, at once, without arguments.
    let second;
    s.destroy(new Error('other'), (...args) => { second = args; });
    assert.deepStrictEqual(second, [], name);
    assert.strictEqual(s.errored.message, 'bad');
  }

  // destroy() without an error: "close" only.
  {
    const s = make();
    s.on('error', () => assert.fail(`${name}: error without one`));
    s.on('close', mustCall());
    s.destroy();
  }

  // emitClose: false suppresses "close" but not "error".
  {
    const s = make({ emitClose: false });
    s.on('close', () => assert.fail(`${name}: close with emitClose false`));
    s.on('error', mustCall((err) => assert.strictEqual(err.message, 'x')));
    s.destroy(new Error('x'));
  }

  // A throwing _destroy counts as its callback's error.
  {
    const s = make({ destroy() { throw new Error('thrown'); } });
    s.on('error', mustCall((err) => assert.strictEqual(err.message, 'thrown')));
    s.on('close', mustCall());
    s.destroy();
  }

  // _construct delays reads and writes; destroy during construction waits
  // for it and combines both errors.
  {
    let constructCb;
    const s = make({ construct(cb) { constructCb = cb; } });
    const destroyed = [];
    s._destroy = mustCall((err, cb) => { destroyed.push(err); cb(err); });
    s.on('error', mustCall((err) => {
      assert.strictEqual(destroyed.length, 1);
      assert.strictEqual(err.name, 'AggregateError', name);
      assert.deepStrictEqual(err.errors.map((e) => e.message), ['late', 'ctor']);
    }));
    s.destroy(new Error('late'));
    setImmediate(() => {
      assert.strictEqual(destroyed.length, 0, name);
      constructCb(new Error('ctor'));
    });
  }
}

// Queued writes of a destroyed stream fail instead of waiting forever.
for (const [name, make] of kinds) {
  if (name === 'Readable') continue;
  const s = make();
  s.cork();
  s.write('x', mustCall((err) => assert.strictEqual(err?.code, 'ERR_STREAM_DESTROYED', name)));
  s.destroy();
}

// A stream without autoDestroy records the error and stays usable for
// inspection; "close" does not follow.
{
  const w = new Writable({ autoDestroy: false, write(c, e, cb) { cb(new Error('w')); } });
  w.on('error', mustCall(() => {
    assert.strictEqual(w.destroyed, false);
    assert.strictEqual(w.errored.message, 'w');
  }));
  w.on('close', () => assert.fail('close without autoDestroy'));
  w.write('x');
}

// Readable and writable construction: nothing happens before it completes.
{
  const order = [];
  const d = new Duplex({
    construct(cb) { order.push('construct'); setTimeout(() => { order.push('constructed'); cb(); }, 1); },
    read() { order.push('read'); this.push(null); },
    write(c, e, cb) { order.push('write'); cb(); },
  });
  d.write('x');
  d.resume();
  d.on('close', mustCall(() => {
    assert.deepStrictEqual(order.slice(0, 2), ['construct', 'constructed']);
    assert.ok(order.includes('read') && order.includes('write'));
  }));
  d.end();
}

// stream.destroy (destroyer): an unfinished stream gets an AbortError, a
// finished one none; objects with only close() are closed.
{
  const r = new Readable({ read() {} });
  r.on('error', mustCall((err) => {
    assert.strictEqual(err.name, 'AbortError');
    assert.strictEqual(err.code, 'ABORT_ERR');
  }));
  stream.destroy(r);

  const done = new Readable({ read() { this.push(null); } });
  done.on('end', mustCall(() => {
    done.on('error', () => assert.fail('error on a finished stream'));
    stream.destroy(done);
  }));
  done.resume();

  const legacy = { close: mustCall() };
  stream.destroy(legacy);
}

// _undestroy makes a stream usable again.
{
  const w = new Writable({ write: mustCall((c, e, cb) => cb()) });
  w.destroy();
  w._undestroy();
  assert.strictEqual(w.destroyed, false);
  assert.strictEqual(w.writable, true);
  w.write('again');
}
