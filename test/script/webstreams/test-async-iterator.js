'use strict';
// Async iteration of a ReadableStream: the results of next() and return()
// in order, for chunks already queued, arriving later or pulled, whether
// each call waits for the last or several are made at once, with and
// without an async hook; an error or close while a read is pending;
// return() before and after reads.

const assert = require('assert');
const { mustCall } = require('../common.js');

const chunks = ['a', 'b', 'c', 'd'];

// Streams that give `chunks` and close, each a different way.
const sources = {
  queued: () => new ReadableStream({
    start(c) { for (const chunk of chunks) c.enqueue(chunk); c.close(); },
  }),
  later: () => new ReadableStream({
    start(c) {
      let i = 0;
      const next = () => {
        if (i === chunks.length) return c.close();
        c.enqueue(chunks[i++]);
        setImmediate(next);
      };
      setImmediate(next);
    },
  }),
  pulled: () => {
    let i = 0;
    return new ReadableStream({
      pull(c) { if (i === chunks.length) c.close(); else c.enqueue(chunks[i++]); },
    }, { highWaterMark: 0 });
  },
};

// Ways of reading the whole stream; each gives the results it saw.
const readers = {
  async forAwait(stream) {
    const got = [];
    for await (const chunk of stream) got.push({ value: chunk, done: false });
    got.push({ value: undefined, done: true });
    return got;
  },
  async allAtOnce(stream) {
    const it = stream.values();
    return Promise.all(Array.from({ length: chunks.length + 1 }, () => it.next()));
  },
  async mixed(stream) {
    // One call awaited, then two at once, then one at a time again.
    const it = stream.values();
    const got = [await it.next()];
    got.push(...await Promise.all([it.next(), it.next()]));
    got.push(await it.next(), await it.next());
    return got;
  },
};

const want = [...chunks.map((value) => ({ value, done: false })),
              { value: undefined, done: true }];

async function readEveryWay(what) {
  for (const [sourceName, source] of Object.entries(sources)) {
    for (const [readerName, read] of Object.entries(readers)) {
      const stream = source();
      assert.deepStrictEqual(await read(stream), want,
                             `${readerName} of ${sourceName}${what}`);
      assert.strictEqual(stream.locked, false);
    }
  }
}

async function main() {
  await readEveryWay('');
  // With an async hook on, reads take their other way.
  const hook = require('async_hooks').createHook({ init() {} }).enable();
  await readEveryWay(' under a hook');
  hook.disable();

  // Calls past the end keep answering done, at once or after each other.
  for (const [name, source] of Object.entries(sources)) {
    const it = source().values();
    for (const chunk of chunks) assert.strictEqual((await it.next()).value, chunk, name);
    assert.deepStrictEqual(await Promise.all([it.next(), it.next()]),
                           [{ value: undefined, done: true }, { value: undefined, done: true }]);
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
  }

  // A call made just as the first of two pending ones settles waits for
  // the second.
  {
    let controller;
    const it = new ReadableStream({ start(c) { controller = c; } }).values();
    const first = it.next();
    const second = it.next();
    controller.enqueue('a');
    const third = it.next();
    controller.enqueue('b');
    controller.enqueue('c');
    controller.close();
    assert.deepStrictEqual(await Promise.all([first, second, third, it.next()]),
                           [{ value: 'a', done: false }, { value: 'b', done: false },
                            { value: 'c', done: false }, { value: undefined, done: true }]);
  }

  // An error while a read is pending rejects it; the iterator is done.
  {
    let controller;
    const stream = new ReadableStream({ start(c) { controller = c; } });
    const it = stream.values();
    const pending = it.next();
    setImmediate(() => controller.error(new Error('broken')));
    await assert.rejects(pending, /broken/);
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
    assert.strictEqual(stream.locked, false);
  }

  // return() as the first call, behind a pending read, and after reads.
  {
    const cancels = [];
    const make = () => new ReadableStream({
      pull(c) { c.enqueue(cancels.length); },
      cancel(reason) { cancels.push(reason); },
    }, { highWaterMark: 0 });

    let it = make().values();
    assert.deepStrictEqual(await it.return('first'), { value: 'first', done: true });
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });

    it = make().values();
    const read = it.next();
    const returned = it.return('behind');
    assert.deepStrictEqual(await read, { value: 1, done: false });
    assert.deepStrictEqual(await returned, { value: 'behind', done: true });

    it = make().values();
    assert.deepStrictEqual(await it.next(), { value: 2, done: false });
    assert.deepStrictEqual(await it.return('after'), { value: 'after', done: true });
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
    assert.deepStrictEqual(cancels, ['first', 'behind', 'after']);

    // Without the cancel, return() answers at once; next() still works.
    it = make().values({ preventCancel: true });
    assert.deepStrictEqual(await it.return('kept'), { value: 'kept', done: true });
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
    assert.deepStrictEqual(cancels, ['first', 'behind', 'after']);
  }
}

main().then(mustCall());
