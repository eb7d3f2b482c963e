'use strict';
// Flags: --expose-gc

// Channels: identity, the two prototypes, module and channel subscriptions,
// the weak registry, throwing subscribers and argument errors.

const assert = require('assert');
const dc = require('diagnostics_channel');
const { mustCall } = require('../common');

// Identity, and the inactive and active forms of one object.
{
  const ch = dc.channel('identity');
  assert.strictEqual(dc.channel('identity'), ch);
  assert.strictEqual(ch.name, 'identity');
  assert.strictEqual(ch._subscribers, undefined);
  assert.strictEqual(ch.hasSubscribers, false);
  assert.strictEqual(ch.publish('nobody'), undefined);
  assert.strictEqual(ch.unsubscribe(() => {}), false);
  assert.ok(ch instanceof dc.Channel);

  const seen = [];
  const f = (message, name) => seen.push([message, name]);
  ch.subscribe(f);
  assert.strictEqual(ch.hasSubscribers, true);
  assert.strictEqual(dc.hasSubscribers('identity'), true);
  assert.ok(ch instanceof dc.Channel);
  ch.publish(1);
  assert.deepStrictEqual(seen, [[1, 'identity']]);
  assert.strictEqual(ch.unsubscribe(f), true);
  assert.strictEqual(ch.hasSubscribers, false);
  assert.deepStrictEqual(ch._subscribers, []);
  assert.ok(ch instanceof dc.Channel);
  assert.strictEqual(dc.channel('identity'), ch);

  const sym = Symbol('channel');
  assert.strictEqual(dc.channel(sym), dc.channel(sym));
  assert.strictEqual(dc.channel(sym).name, sym);

  // Made by hand, a channel is not registered.
  const loose = new dc.Channel('identity');
  assert.notStrictEqual(loose, ch);
  assert.ok(loose instanceof dc.Channel);
  assert.ok(!({} instanceof dc.Channel));
}

// The same function twice; counts through the module's functions.
{
  const calls = [];
  const f = (message, name) => calls.push([message, name]);
  dc.subscribe('twice', f);
  dc.subscribe('twice', f);
  dc.channel('twice').publish(1);
  assert.deepStrictEqual(calls, [[1, 'twice'], [1, 'twice']]);
  assert.strictEqual(dc.unsubscribe('twice', f), true);
  assert.strictEqual(dc.hasSubscribers('twice'), true);
  assert.strictEqual(dc.unsubscribe('twice', f), true);
  assert.strictEqual(dc.hasSubscribers('twice'), false);
  assert.strictEqual(dc.unsubscribe('twice', f), false);
  assert.strictEqual(dc.unsubscribe('twice', () => {}), false);
}

// A subscriber removed while publishing shifts the later ones.
{
  const ch = dc.channel('live');
  const order = [];
  const a = () => { order.push('a'); ch.unsubscribe(a); };
  const b = () => order.push('b');
  const c = () => order.push('c');
  ch.subscribe(a);
  ch.subscribe(b);
  ch.subscribe(c);
  ch.publish();
  assert.deepStrictEqual(order, ['a', 'c']);
}

// Mixed subscriptions meet on one object: a channel subscription followed by
// a module unsubscription, and the other way round, never split the
// publisher from the subscribers.
{
  const publisher = dc.channel('shared');
  const got = [];
  const f = (m) => got.push(m);
  publisher.subscribe(f);
  assert.strictEqual(dc.unsubscribe('shared', f), true);
  assert.strictEqual(dc.channel('shared'), publisher);
  dc.subscribe('shared', f);
  publisher.publish('after');
  assert.deepStrictEqual(got, ['after']);
  dc.unsubscribe('shared', f);
}

// The registry: a channel with subscribers survives collection however it
// was subscribed; one without them and without users is collected and
// made afresh.
{
  const got = [];
  (() => dc.channel('held-by-subscription').subscribe((m) => got.push(m)))();
  (() => dc.subscribe('held-by-module', (m) => got.push(m)))();
  (() => { dc.channel('unheld').tag = 1; })();
  globalThis.gc();
  dc.channel('held-by-subscription').publish('channel');
  dc.channel('held-by-module').publish('module');
  assert.deepStrictEqual(got, ['channel', 'module']);
  assert.strictEqual(dc.channel('unheld').tag, undefined);
}

// Names that are neither strings nor symbols.
{
  for (const name of [42, null, undefined, {}, true]) {
    assert.strictEqual(dc.hasSubscribers(name), false);
    if (name === 42) continue;
    assert.throws(() => dc.channel(name), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: /The "channel" argument must be one of type string or symbol/,
    });
  }
  // Before "42" is registered a number is refused; after, its key matches.
  assert.throws(() => dc.channel(42), { code: 'ERR_INVALID_ARG_TYPE' });
  const ch = dc.channel('42');
  assert.strictEqual(dc.channel(42), ch);

  for (const bad of [null, 'f', {}]) {
    const fresh = dc.channel(`bad-subscription-${typeof bad}`);
    assert.throws(() => fresh.subscribe(bad), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: /The "subscription" argument must be of type function/,
    });
    // A refused subscription leaves the channel inactive.
    assert.strictEqual(fresh.hasSubscribers, false);
    assert.throws(() => dc.subscribe('bad', bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
}

// A throwing subscriber: the others still run, then the error is uncaught
// on the next tick.
{
  const ch = dc.channel('throws');
  const error = new Error('subscriber failed');
  const after = mustCall();
  ch.subscribe(() => { throw error; });
  ch.subscribe(after);
  process.once('uncaughtException', mustCall((err) => {
    assert.strictEqual(err, error);
  }));
  ch.publish('x');
}
