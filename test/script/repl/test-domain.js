'use strict';
// Domains: the active domain, bound and intercepted callbacks, and errors of
// the callbacks a domain's code scheduled reaching its 'error' listener.

const assert = require('assert');
const domain = require('domain');
const { mustCall, mustNotCall } = require('../common');

assert.strictEqual(process.domain, null);

// enter/exit nest; exit leaves the domains entered after it too.
{
  const a = domain.create();
  const b = domain.create();
  a.enter();
  b.enter();
  assert.strictEqual(process.domain, b);
  assert.strictEqual(domain.active, b);
  a.exit();
  assert.ok(!process.domain);
}

// Only real domains are entered: a forged one on the stack would break every
// later callback.
for (const method of ['enter', 'exit', 'run', 'bind', 'add', '_errorHandler'])
  assert.throws(() => domain.Domain.prototype[method].call({ enter() {} }),
                { code: 'ERR_INVALID_THIS' });
assert.strictEqual(process.domain, null);
for (const method of ['run', 'bind', 'intercept'])
  assert.throws(() => domain.create()[method](5), { code: 'ERR_INVALID_ARG_TYPE' });
assert.strictEqual(process.domain, null);

// run and bind enter the domain for the call and give the result back.
{
  const d = domain.create();
  assert.strictEqual(d.run((x) => {
    assert.strictEqual(process.domain, d);
    return x * 2;
  }, 21), 42);
  assert.ok(!process.domain);
  const bound = d.bind(function(x) {
    assert.strictEqual(process.domain, d);
    return this.base + x;
  });
  assert.strictEqual(bound.domain, d);
  assert.strictEqual(bound.call({ base: 1 }, 2), 3);
}

// intercept takes the error argument out, or sends it to the domain.
{
  const d = domain.create();
  const err = new Error('first argument');
  d.on('error', mustCall((e) => {
    assert.strictEqual(e, err);
    assert.strictEqual(e.domain, d);
    assert.strictEqual(e.domainThrown, false);
  }));
  d.intercept(mustNotCall())(err);
  assert.strictEqual(d.intercept((a, b) => a + b)(null, 1, 2), 3);
}

// An error thrown later by a callback scheduled inside the domain goes to
// its listener, with the domain marked on it; the process goes on.
const d = domain.create();
d.on('error', mustCall((e) => {
  assert.strictEqual(e.message, 'from a timer');
  assert.strictEqual(e.domain, d);
  assert.strictEqual(e.domainThrown, true);
  assert.ok(!process.domain);
  // Promise callbacks scheduled inside the domain run inside it.
  const p = domain.create();
  p.run(() => {
    Promise.resolve().then(mustCall(() => {
      assert.strictEqual(process.domain, p);
    }));
  });
}));
d.run(() => {
  setTimeout(() => {
    assert.strictEqual(process.domain, d);
    throw new Error('from a timer');
  }, 1);
});
