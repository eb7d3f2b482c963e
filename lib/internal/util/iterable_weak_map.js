'use strict';

// A weak map whose live entries can be iterated in insertion order: each key
// is held through a weak reference, and an entry goes when its key is
// collected. Iterating runs no user code (the shutdown readers rely on it).

const {
  ObjectFreeze,
  SafeFinalizationRegistry,
  SafeSet,
  SafeWeakMap,
  SafeWeakRef,
  SymbolIterator,
} = primordials;

class IterableWeakMap {
  #weakMap = new SafeWeakMap();
  #refSet = new SafeSet();
  #finalizationGroup = new SafeFinalizationRegistry(cleanup);

  set(key, value) {
    const entry = this.#weakMap.get(key);
    if (entry) {
      // A new value moves the entry to the end: iteration finds the latest.
      this.#refSet.delete(entry.ref);
      this.#refSet.add(entry.ref);
      entry.value = value;
    } else {
      const ref = new SafeWeakRef(key);
      this.#weakMap.set(key, { value, ref });
      this.#refSet.add(ref);
      this.#finalizationGroup.register(key, {
        set: this.#refSet,
        ref,
      }, ref);
    }
    return this;
  }

  get(key) {
    return this.#weakMap.get(key)?.value;
  }

  has(key) {
    return this.#weakMap.has(key);
  }

  delete(key) {
    const entry = this.#weakMap.get(key);
    if (!entry) return false;
    this.#weakMap.delete(key);
    this.#refSet.delete(entry.ref);
    this.#finalizationGroup.unregister(entry.ref);
    return true;
  }

  // The values of live keys, oldest first.
  [SymbolIterator]() {
    const iterator = this.#refSet[SymbolIterator]();
    const weakMap = this.#weakMap;
    const next = () => {
      for (;;) {
        const result = iterator.next();
        if (result.done) return result;
        const key = result.value.deref();
        if (key === undefined) continue;
        const entry = weakMap.get(key);
        if (entry === undefined) continue;
        return { done: false, value: entry.value };
      }
    };
    return {
      [SymbolIterator]() { return this; },
      next,
    };
  }
}

function cleanup({ set, ref }) {
  set.delete(ref);
}

ObjectFreeze(IterableWeakMap.prototype);

module.exports = {
  IterableWeakMap,
};
