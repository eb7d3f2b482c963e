'use strict';

// Helpers of the CommonJS loader used outside it.

const {
  ArrayPrototypeForEach,
  ObjectDefineProperty,
  StringPrototypeIncludes,
} = primordials;


// Lazy globals for the builtin modules, as `-e` code expects: reading one
// loads it, assigning replaces the getter with a plain value.
function addBuiltinLibsToObject(object, dummyModuleName) {
  const { Module } = require('internal/modules/cjs/loader');
  const dummyModule = new Module(dummyModuleName);

  ArrayPrototypeForEach(Module.builtinModules, (name) => {
    // Ids with a slash and those that are already globals stay out.
    if (StringPrototypeIncludes(name, '/') || name in object) return;

    const setReal = (val) => {
      // Deleting first makes the property configurable again.
      delete object[name];
      object[name] = val;
    };

    ObjectDefineProperty(object, name, {
      __proto__: null,
      get: () => {
        const lib = dummyModule.require(name);
        try {
          // Override the getter with the real value after the first use.
          ObjectDefineProperty(object, name, {
            __proto__: null,
            get: () => lib,
            set: setReal,
            configurable: true,
            enumerable: false,
          });
        } catch {
          // A frozen or otherwise locked object keeps the lazy getter.
        }
        return lib;
      },
      set: setReal,
      configurable: true,
      enumerable: false,
    });
  });
}

module.exports = {
  addBuiltinLibsToObject,
};
