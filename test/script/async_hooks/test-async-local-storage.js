'use strict';
// AsyncLocalStorage: the store follows the asynchronous flow through every
// kind of continuation, and run/exit/enterWith/disable scope it correctly.

const assert = require('assert');
const EventEmitter = require('events');
const { AsyncLocalStorage, AsyncResource } = require('async_hooks');

// Each case calls `report(store)` from a continuation started inside
// `run(store)`; the store seen must be the one given.
const propagation = [
  ['await chain', async (als, report) => {
    await null;
    await new Promise((resolve) => setTimeout(resolve, 1));
    await Promise.resolve();
    report(als.getStore());
  }],
  ['then', (als, report) => {
    Promise.resolve().then(() => report(als.getStore()));
  }],
  ['setTimeout', (als, report) => {
    setTimeout(() => report(als.getStore()), 1);
  }],
  ['setInterval', (als, report) => {
    const t = setInterval(() => { clearInterval(t); report(als.getStore()); },
                          1);
  }],
  ['setImmediate', (als, report) => {
    setImmediate(() => report(als.getStore()));
  }],
  ['nextTick', (als, report) => {
    process.nextTick(() => report(als.getStore()));
  }],
  ['queueMicrotask', (als, report) => {
    queueMicrotask(() => report(als.getStore()));
  }],
  ['timeout inside an immediate inside a tick', (als, report) => {
    process.nextTick(() => setImmediate(() => setTimeout(() => {
      report(als.getStore());
    }, 1)));
  }],
];

const pending = [];
for (const [name, start] of propagation) {
  const als = new AsyncLocalStorage();
  const store = { name };
  pending.push(new Promise((resolve) => {
    als.run(store, () => start(als, (seen) => {
      assert.strictEqual(seen, store, name);
      resolve();
    }));
  }));
  // Outside the run the store is gone again.
  assert.strictEqual(als.getStore(), undefined, name);
}

// An emitter's listener sees the store of the emitter's caller, unless it
// was bound to the store of its creation.
{
  const als = new AsyncLocalStorage();
  const ee = new EventEmitter();
  const seen = [];
  als.run('listen', () => {
    ee.on('plain', () => seen.push(['plain', als.getStore()]));
    ee.on('bound', AsyncResource.bind(() => {
      seen.push(['bound', als.getStore()]);
    }));
  });
  als.run('emit', () => {
    ee.emit('plain');
    ee.emit('bound');
  });
  assert.deepStrictEqual(seen, [['plain', 'emit'], ['bound', 'listen']]);
}

// run, exit, enterWith, disable.
{
  const als = new AsyncLocalStorage();
  assert.strictEqual(als.getStore(), undefined);

  // Nested runs restore the outer store, also after a throw.
  als.run(1, () => {
    assert.throws(() => als.run(2, () => {
      assert.strictEqual(als.getStore(), 2);
      throw new Error('inner');
    }), /inner/);
    assert.strictEqual(als.getStore(), 1);
    assert.strictEqual(als.exit(() => als.getStore()), undefined);
    assert.strictEqual(als.getStore(), 1);
    // The same store again just calls through, with the arguments.
    assert.strictEqual(als.run(1, (a, b) => a + b, 2, 3), 5);
  });

  const other = new AsyncLocalStorage();
  other.run('a', () => {
    als.run('b', () => {
      assert.strictEqual(other.getStore(), 'a');
      assert.strictEqual(als.getStore(), 'b');
    });
  });

  als.run('x', () => {
    als.disable();
    assert.strictEqual(als.getStore(), undefined);
    als.enterWith('y');
    assert.strictEqual(als.getStore(), 'y');
  });
}

// onPropagate decides per resource type.
{
  const als = new AsyncLocalStorage({
    onPropagate: (type) => type !== 'Timeout',
  });
  pending.push(new Promise((resolve) => {
    als.run('kept', () => {
      setImmediate(() => {
        assert.strictEqual(als.getStore(), 'kept');
        setTimeout(() => {
          assert.strictEqual(als.getStore(), undefined);
          resolve();
        }, 1);
      });
    });
  }));
}

// Construction errors.
for (const [options, code] of [
  [null, 'ERR_INVALID_ARG_TYPE'],
  ['x', 'ERR_INVALID_ARG_TYPE'],
  [{ onPropagate: 1 }, 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => new AsyncLocalStorage(options), { code });
}

let finished = false;
Promise.all(pending).then(() => { finished = true; });
process.on('exit', () => assert.ok(finished, 'every continuation reported'));
