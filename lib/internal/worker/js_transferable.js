'use strict';

// Script classes that travel in messages subclass JSTransferable; the
// receiving side rebuilds them through the factory installed by setup().

const {
  Error,
  ObjectDefineProperties,
  ObjectGetOwnPropertyDescriptors,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  ReflectConstruct,
  StringPrototypeSplit,
  Symbol,
} = primordials;
const {
  messaging_deserialize_symbol,
  messaging_transfer_symbol,
  messaging_clone_symbol,
  messaging_transfer_list_symbol,
} = internalBinding('symbols');
const {
  JSTransferable,
  setDeserializerCreateObjectFunction,
} = internalBinding('messaging');
const {
  privateSymbols: {
    transfer_proxy_private_symbol,
  },
} = internalBinding('util');

function setup() {
  // "module:Constructor" names the class whose empty instance the
  // deserialize method then fills.
  setDeserializerCreateObjectFunction((deserializeInfo) => {
    const { 0: module, 1: ctor } = StringPrototypeSplit(deserializeInfo, ':');
    const Ctor = require(module)[ctor];
    if (typeof Ctor !== 'function' ||
        typeof Ctor.prototype[messaging_deserialize_symbol] !== 'function') {
      throw new Error(`Unknown deserialize spec ${deserializeInfo}`);
    }
    return new Ctor();
  });
}

// A new, empty transferable whose prototype is that of `newTarget`: what a
// constructor of a transferable class builds on, instead of converting its
// own object afterwards (which would change that object's prototype).
function createTransferable(newTarget) {
  return ReflectConstruct(JSTransferable, [], newTarget);
}

// For classes made often and posted rarely: instead of being native objects
// themselves, their objects carry a marker, and the first post (or the
// receiving side's factory) makes a stand-in that forwards the transfer
// methods to them.
const kProxy = Symbol('kProxy');
function transferProxy() {
  let proxy = this[kProxy];
  if (proxy === undefined) {
    const target = this;
    proxy = new JSTransferable();
    if (typeof target[messaging_clone_symbol] === 'function')
      proxy[messaging_clone_symbol] = () => target[messaging_clone_symbol]();
    if (typeof target[messaging_transfer_symbol] === 'function')
      proxy[messaging_transfer_symbol] = () => target[messaging_transfer_symbol]();
    if (typeof target[messaging_transfer_list_symbol] === 'function') {
      proxy[messaging_transfer_list_symbol] =
        () => target[messaging_transfer_list_symbol]();
    }
    // On the receiving side the stand-in fills, and stands for, its target.
    proxy[messaging_deserialize_symbol] =
      (data) => target[messaging_deserialize_symbol](data);
    proxy[transfer_proxy_private_symbol] = target;
    this[kProxy] = proxy;
  }
  return proxy;
}

function markTransferable(obj) {
  obj[transfer_proxy_private_symbol] = transferProxy;
}

function makeTransferable(obj) {
  if (obj instanceof JSTransferable) return obj;
  const inst = ReflectConstruct(JSTransferable, [], obj.constructor);
  const properties = ObjectGetOwnPropertyDescriptors(obj);
  const propertiesValues = [];
  for (const key in properties) {
    propertiesValues.push(properties[key]);
  }
  for (let i = 0; i < propertiesValues.length; i++) {
    ObjectSetPrototypeOf(propertiesValues[i], null);
  }
  ObjectDefineProperties(inst, properties);
  ObjectSetPrototypeOf(inst, ObjectGetPrototypeOf(obj));
  return inst;
}

module.exports = {
  createTransferable,
  markTransferable,
  makeTransferable,
  setup,
  JSTransferable,
  kClone: messaging_clone_symbol,
  kDeserialize: messaging_deserialize_symbol,
  kTransfer: messaging_transfer_symbol,
  kTransferList: messaging_transfer_list_symbol,
};
