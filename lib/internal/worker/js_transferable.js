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
  makeTransferable,
  setup,
  JSTransferable,
  kClone: messaging_clone_symbol,
  kDeserialize: messaging_deserialize_symbol,
  kTransfer: messaging_transfer_symbol,
  kTransferList: messaging_transfer_list_symbol,
};
