'use strict';

// The first bootstrap script of every realm: the loaders of internal
// bindings and builtin modules, and the legacy binding loaders on process.
// Called by the realm with (process, getLinkedBinding, getInternalBinding,
// primordials); returns { internalBinding, BuiltinModule, require }.

const {
  ArrayFrom,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  Error,
  ObjectDefineProperty,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ObjectSetPrototypeOf,
  ReflectGet,
  SafeMap,
  SafeSet,
  String,
  StringPrototypeStartsWith,
  TypeError,
} = primordials;

// Every first load of a binding or builtin, in load order.
const moduleLoadList = [];
ObjectDefineProperty(process, 'moduleLoadList', {
  __proto__: null,
  value: moduleLoadList,
  configurable: true,
  enumerable: true,
  writable: false,
});

// What process.binding() still hands out.
const internalBindingAllowlist = new SafeSet([
  'async_wrap',
  'buffer',
  'cares_wrap',
  'config',
  'constants',
  'contextify',
  'crypto',
  'fs',
  'fs_event_wrap',
  'http_parser',
  'icu',
  'inspector',
  'js_stream',
  'natives',
  'os',
  'pipe_wrap',
  'process_wrap',
  'signal_wrap',
  'spawn_sync',
  'stream_wrap',
  'tcp_wrap',
  'tls_wrap',
  'tty_wrap',
  'udp_wrap',
  'url',
  'util',
  'uv',
  'v8',
  'zlib',
]);

// Each warned about once per realm.
const runtimeDeprecatedList = new SafeSet([
  'async_wrap',
  'crypto',
  'http_parser',
  'signal_wrap',
  'url',
  'v8',
]);

const legacyWrapperList = new SafeSet([
  'util',
]);

// Builtins that users can load only with the "vorn:" prefix.
const schemelessBlockList = new SafeSet([
  'test',
]);

{
  const bindingObj = { __proto__: null };

  process.binding = function binding(module) {
    module = String(module);
    if (internalBindingAllowlist.has(module)) {
      if (runtimeDeprecatedList.has(module)) {
        runtimeDeprecatedList.delete(module);
        process.emitWarning(
          `Access to process.binding('${module}') is deprecated.`,
          'DeprecationWarning',
          'DEP0111');
      }
      if (legacyWrapperList.has(module)) {
        return requireBuiltin('internal/legacy/processbinding')[module]();
      }
      return internalBinding(module);
    }
    throw new Error(`No such module: ${module}`);
  };

  // A linked binding whose exports are not an object is fetched (and its
  // register function run) again on every call.
  process._linkedBinding = function _linkedBinding(module) {
    module = String(module);
    let mod = bindingObj[module];
    if (typeof mod !== 'object')
      mod = bindingObj[module] = getLinkedBinding(module);
    return mod;
  };
}

let internalBinding;
{
  const bindingObj = { __proto__: null };
  internalBinding = function internalBinding(module) {
    let mod = bindingObj[module];
    if (typeof mod !== 'object') {
      mod = bindingObj[module] = getInternalBinding(module);
      ArrayPrototypePush(moduleLoadList, `Internal Binding ${module}`);
    }
    return mod;
  };
}

const loaderId = 'internal/bootstrap/loaders';
const {
  builtinIds,
  compileFunction,
} = internalBinding('builtins');

const getOwn = (target, property, receiver) => {
  return ObjectPrototypeHasOwnProperty(target, property) ?
    ReflectGet(target, property, receiver) :
    undefined;
};

// The synthetic-module class of the module_wrap binding, or null while the
// binding is not built in.
let moduleWrapClass;
function getModuleWrap() {
  if (moduleWrapClass === undefined) {
    moduleWrapClass = null;
    try {
      moduleWrapClass = internalBinding('module_wrap').ModuleWrap;
    } catch {
      // No ES module facades without module_wrap.
    }
    if (moduleWrapClass) ObjectSetPrototypeOf(moduleWrapClass.prototype, null);
  }
  return moduleWrapClass;
}

// The ids outside internal/, in the map's order, recorded as the map is
// filled so that the public list needs no walk over every id.
const nonInternalIds = [];

// One record per builtin id.
class BuiltinModule {
  // Filled by a plain loop: no pair array per id and no iteration protocol
  // in the map's constructor, at every start.
  static map = BuiltinModule.#makeMap();

  static #makeMap() {
    const map = new SafeMap();
    for (let i = 0; i < builtinIds.length; i++) {
      const id = builtinIds[i];
      const mod = new BuiltinModule(id);
      map.set(id, mod);
      if (mod.canBeRequiredByUsers) ArrayPrototypePush(nonInternalIds, id);
    }
    return map;
  }

  constructor(id) {
    this.filename = `${id}.js`;
    this.id = id;
    this.canBeRequiredByUsers = !StringPrototypeStartsWith(id, 'internal/');
    this.exports = {};
    this.loaded = false;
    this.loading = false;
    // The ES module facade, made on first public load.
    this.module = undefined;
    this.exportKeys = undefined;
  }

  // For --expose-internals: the loaders themselves stay private.
  static exposeInternals() {
    for (const { 0: id, 1: mod } of BuiltinModule.map) {
      if (id !== loaderId) {
        mod.canBeRequiredByUsers = true;
      }
    }
  }

  // Shared, not copied: callers only read it.
  static getNonInternalIds() {
    return nonInternalIds;
  }

  static exists(id) {
    return BuiltinModule.map.has(id);
  }

  static canBeRequiredByUsers(id) {
    const mod = BuiltinModule.map.get(id);
    return mod && mod.canBeRequiredByUsers;
  }

  static canBeRequiredWithoutScheme(id) {
    return !schemelessBlockList.has(id);
  }

  static getSchemeOnlyModuleNames() {
    return ArrayFrom(schemelessBlockList);
  }

  getESMFacade() {
    if (this.module) return this.module;
    const ModuleWrap = getModuleWrap();
    if (!ModuleWrap) return undefined;
    const url = `vorn:${this.id}`;
    const builtin = this;
    const exportKeys = ArrayPrototypeSlice(this.exportKeys);
    ArrayPrototypePush(exportKeys, 'default');
    this.module = new ModuleWrap(
      url, undefined, exportKeys,
      function() {
        builtin.syncExports();
        this.setExport('default', builtin.exports);
      });
    // Evaluate at once so that the facade holds the exports from now on.
    this.module.instantiate();
    this.module.evaluate(-1, false);
    return this.module;
  }

  // Copies the current own exports into the facade's bindings.
  syncExports() {
    const names = this.exportKeys;
    if (this.module) {
      for (let i = 0; i < names.length; i++) {
        const exportName = names[i];
        if (exportName === 'default') continue;
        this.module.setExport(exportName,
                              getOwn(this.exports, exportName, this.exports));
      }
    }
  }

  compileForPublicLoader() {
    if (!this.canBeRequiredByUsers) {
      throw new Error(`Should not compile ${this.id} for public use`);
    }
    this.compileForInternalLoader();
    if (!this.exportKeys) {
      // When using --expose-internals, internal modules have no named
      // exports.
      this.exportKeys = StringPrototypeStartsWith(this.id, 'internal/') ?
        [] : ObjectKeys(this.exports);
    }
    this.getESMFacade();
    this.syncExports();
    return this.exports;
  }

  compileForInternalLoader() {
    // A cycle sees the partial exports.
    if (this.loaded || this.loading) {
      return this.exports;
    }

    const id = this.id;
    this.loading = true;

    try {
      const requireFn = StringPrototypeStartsWith(this.id, 'internal/deps/') ?
        requireWithFallbackInDeps : requireBuiltin;

      const fn = compileFunction(id);
      fn(this.exports, requireFn, this, process, internalBinding, primordials);

      this.loaded = true;
    } finally {
      this.loading = false;
    }

    ArrayPrototypePush(moduleLoadList, `NativeModule ${id}`);
    return this.exports;
  }
}

const loaderExports = {
  internalBinding,
  BuiltinModule,
  require: requireBuiltin,
};

function requireBuiltin(id) {
  if (id === loaderId) {
    return loaderExports;
  }

  const mod = BuiltinModule.map.get(id);
  if (!mod) throw new TypeError(`Missing internal module '${id}'`);
  return mod.compileForInternalLoader();
}

// The carried parsers require each other by their own names.
function requireWithFallbackInDeps(request) {
  if (!BuiltinModule.map.has(request)) {
    request = `internal/deps/${request}`;
  }
  return requireBuiltin(request);
}

return loaderExports;
