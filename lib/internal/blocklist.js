'use strict';

const {
  ObjectDefineProperty,
  Boolean,
  ObjectSetPrototypeOf,
  Symbol,
} = primordials;

const {
  kClone,
  kDeserialize,
  markTransferable,
} = require('internal/worker/js_transferable');

const {
  BlockList: BlockListHandle,
} = internalBinding('block_list');

const {
  customInspectSymbol: kInspect,
} = require('internal/util');

const {
  SocketAddress,
  kHandle: kSocketAddressHandle,
} = require('internal/socketaddress');

const { owner_symbol } = require('internal/async_hooks').symbols;

const {
  validateInt32,
  validateString,
} = require('internal/validators');

const {
  codes: {
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');

const kHandle = Symbol('kHandle');

// An address string of the given family becomes a SocketAddress.
function toSocketAddress(value, family, name) {
  if (SocketAddress.isSocketAddress(value))
    return value;
  validateString(value, name);
  validateString(family, 'family');
  return new SocketAddress({ address: value, family });
}

class BlockList {
  constructor() {
    const self = this;
    markTransferable(self);
    self[kHandle] = new BlockListHandle();
    self[kHandle][owner_symbol] = self;
    // eslint-disable-next-line no-constructor-return
    return self;
  }

  // Every clone shares the one list of rules.
  [kClone]() {
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/blocklist:InternalBlockList',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
    handle[owner_symbol] = this;
  }

  static isBlockList(value) {
    return value?.[kHandle] !== undefined;
  }

  [kInspect](depth, options) {
    if (depth < 0)
      return this;

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `BlockList ${require('internal/util/inspect').inspect({
      rules: this.rules,
    }, opts)}`;
  }

  addAddress(address, family = 'ipv4') {
    address = toSocketAddress(address, family, 'address');
    this[kHandle].addAddress(address[kSocketAddressHandle]);
  }

  addRange(start, end, family = 'ipv4') {
    start = toSocketAddress(start, family, 'start');
    end = toSocketAddress(end, family, 'end');
    const ret = this[kHandle].addRange(start[kSocketAddressHandle],
                                       end[kSocketAddressHandle]);
    if (ret === false)
      throw new ERR_INVALID_ARG_VALUE('start', start, 'must come before end');
  }

  addSubnet(network, prefix, family = 'ipv4') {
    network = toSocketAddress(network, family, 'network');
    switch (network.family) {
      case 'ipv4':
        validateInt32(prefix, 'prefix', 0, 32);
        break;
      case 'ipv6':
        validateInt32(prefix, 'prefix', 0, 128);
        break;
    }
    this[kHandle].addSubnet(network[kSocketAddressHandle], prefix);
  }

  check(address, family = 'ipv4') {
    if (!SocketAddress.isSocketAddress(address)) {
      validateString(address, 'address');
      validateString(family, 'family');
      try {
        address = new SocketAddress({ address, family });
      } catch {
        // An address that does not parse is in no list.
        return false;
      }
    }
    return Boolean(this[kHandle].check(address[kSocketAddressHandle]));
  }

  get rules() {
    return this[kHandle].getRules();
  }
}

// A BlockList over a native list made elsewhere (on another thread).
class InternalBlockList {
  constructor(handle) {
    const self = this;
    markTransferable(self);
    self[kHandle] = handle;
    if (handle !== undefined)
      handle[owner_symbol] = self;
    // eslint-disable-next-line no-constructor-return
    return self;
  }
}

ObjectSetPrototypeOf(InternalBlockList.prototype, BlockList.prototype);
ObjectSetPrototypeOf(InternalBlockList, BlockList);
// Received objects report the public class.
ObjectDefineProperty(InternalBlockList.prototype, 'constructor', {
  __proto__: null, value: BlockList, writable: true, configurable: true,
});

module.exports = {
  BlockList,
  InternalBlockList,
};
