'use strict';

const {
  ObjectKeys,
  SafeMap,
  SafeSet,
  Symbol,
} = primordials;

const { trace } = internalBinding('trace_events');
const async_wrap = internalBinding('async_wrap');
const async_hooks = require('async_hooks');
const {
  CHAR_LOWERCASE_B,
  CHAR_LOWERCASE_E,
} = require('internal/constants');

// Resources of these types emit their own events from native code; this
// hook covers what scripts create, promises included.
const nativeProviders = new SafeSet(ObjectKeys(async_wrap.Providers));
nativeProviders.delete('PROMISE');
const typeMemory = new SafeMap();

// Kept as a symbol so that users cannot flip it.
const kEnabled = Symbol('enabled');

function createHook() {
  // Every event repeats the type name, which only init is given: the other
  // callbacks find it by id.
  const hook = async_hooks.createHook({
    init(asyncId, type, triggerAsyncId, resource) {
      if (nativeProviders.has(type)) return;

      typeMemory.set(asyncId, type);
      trace(CHAR_LOWERCASE_B, 'vorn,vorn.async_hooks',
            type, asyncId,
            {
              triggerAsyncId,
              executionAsyncId: async_hooks.executionAsyncId(),
            });
    },

    before(asyncId) {
      const type = typeMemory.get(asyncId);
      if (type === undefined) return;

      trace(CHAR_LOWERCASE_B, 'vorn,vorn.async_hooks',
            `${type}_CALLBACK`, asyncId);
    },

    after(asyncId) {
      const type = typeMemory.get(asyncId);
      if (type === undefined) return;

      trace(CHAR_LOWERCASE_E, 'vorn,vorn.async_hooks',
            `${type}_CALLBACK`, asyncId);
    },

    destroy(asyncId) {
      const type = typeMemory.get(asyncId);
      if (type === undefined) return;

      trace(CHAR_LOWERCASE_E, 'vorn,vorn.async_hooks',
            type, asyncId);

      typeMemory.delete(asyncId);
    },
  });

  return {
    enable() {
      if (this[kEnabled])
        return;
      this[kEnabled] = true;
      hook.enable();
    },

    disable() {
      if (!this[kEnabled])
        return;
      this[kEnabled] = false;
      hook.disable();
      typeMemory.clear();
    },
  };
}

exports.createHook = createHook;
