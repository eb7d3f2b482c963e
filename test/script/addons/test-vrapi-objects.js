'use strict';
// Objects, property definition, classes, type tags and escapable scopes of
// the stable C interface: the add-on's tables of statuses, then what script
// sees of what they made.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');

const objects = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_objects.vorn'));

assert.strictEqual(objects.propertiesTable(), '');

const defined = {};
assert.strictEqual(objects.defineTable(defined), '');
{
  const { obj } = defined;
  // Attributes 0: read-only, hidden and permanent.
  const fixed = Object.getOwnPropertyDescriptor(obj, 'fixed');
  assert.deepStrictEqual(fixed, {
    value: 1, writable: false, enumerable: false, configurable: false,
  });
  assert.throws(() => { obj.fixed = 3; }, TypeError);
  assert.throws(() => { delete obj.fixed; }, TypeError);
  assert.strictEqual(obj.fixed, 1);
  assert.deepStrictEqual(Object.keys(obj), ['both']);
  // A callback returning null yields undefined.
  assert.strictEqual(obj.m(), undefined);
  assert.throws(() => obj.thrower, { code: 'E_GETTER' });
}

const Thing = objects.makeClass();
assert.strictEqual(Thing.name, 'Thing');
const thing = new Thing(4);
assert.strictEqual(thing instanceof Thing, true);
assert.strictEqual(thing.get(), 4);
assert.strictEqual(thing.seven, 7);
assert.strictEqual(thing.ten, 10);
assert.strictEqual(Object.hasOwn(Thing.prototype, 'get'), true);
// Static members live on the class, not on instances.
assert.strictEqual(Thing.make(), 'static');
assert.strictEqual(thing.make, undefined);
// A foreign receiver is refused before the callback runs.
const before = objects.methodCalls();
assert.throws(() => thing.get.call({ x: 1 }), TypeError);
assert.strictEqual(objects.methodCalls(), before);
assert.throws(() => Thing(1), { code: 'E_NEW' });
class Derived extends Thing {}
assert.strictEqual(new Derived(9).get(), 9);

const tagged = {};
assert.strictEqual(objects.tagTable(tagged), '');
// The tag is invisible to every key listing.
assert.deepStrictEqual(Reflect.ownKeys(tagged.tagged), []);

const scoped = {};
assert.strictEqual(objects.scopeTable(scoped), '');
assert.strictEqual(scoped.escaped, 'escaped');
assert.strictEqual(scoped.kept, 'kept');

// A callback returning with a scope open ends the process.
if (process.argv[2] === 'leak') {
  objects.leakScope();
} else {
  const child = spawnSync(process.execPath, [__filename, 'leak'],
                          { encoding: 'utf8' });
  assert.notStrictEqual(child.status, 0);
  assert.match(child.stderr, /open_handle_scopes/);
}
