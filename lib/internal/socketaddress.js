'use strict';

const {
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const {
  SocketAddress: _SocketAddress,
  AF_INET,
  AF_INET6,
} = internalBinding('block_list');

const {
  validateObject,
  validatePort,
  validateString,
  validateUint32,
} = require('internal/validators');

const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEmptyObject,
} = require('internal/util');

const {
  kClone,
  kDeserialize,
  markTransferable,
} = require('internal/worker/js_transferable');

const kHandle = Symbol('kHandle');
const kDetail = Symbol('kDetail');

// The 20 bits an IPv6 flow label can hold.
const kMaxFlowLabel = 0xFFFFF;

function readDetail(handle) {
  return handle.detail({
    address: undefined,
    port: undefined,
    family: undefined,
    flowlabel: undefined,
  });
}

class SocketAddress {
  static isSocketAddress(value) {
    return value?.[kHandle] !== undefined;
  }

  constructor(options = kEmptyObject) {
    validateObject(options, 'options');
    let { family = 'ipv4' } = options;
    if (typeof family === 'string')
      family = StringPrototypeToLowerCase(family);
    let type;
    switch (family) {
      case 'ipv4':
        type = AF_INET;
        break;
      case 'ipv6':
        type = AF_INET6;
        break;
      default:
        throw new ERR_INVALID_ARG_VALUE('options.family', options.family);
    }
    const {
      address = (family === 'ipv4' ? '127.0.0.1' : '::'),
      port = 0,
      flowlabel = 0,
    } = options;

    validateString(address, 'options.address');
    validatePort(port, 'options.port');
    validateUint32(flowlabel, 'options.flowlabel', false);
    // Wider labels would not fit the address record.
    if (type === AF_INET6 && flowlabel > kMaxFlowLabel) {
      throw new ERR_OUT_OF_RANGE('options.flowlabel',
                                 `>= 0 && <= ${kMaxFlowLabel}`, flowlabel);
    }

    // An address travels in messages.
    const self = this;
    markTransferable(self);
    self[kHandle] = new _SocketAddress(address, +port, type, flowlabel);
    self[kDetail] = readDetail(self[kHandle]);
    // eslint-disable-next-line no-constructor-return
    return self;
  }

  [kClone]() {
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/socketaddress:InternalSocketAddress',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
    this[kDetail] = readDetail(handle);
  }

  get address() {
    return this[kDetail].address;
  }

  get port() {
    return this[kDetail].port;
  }

  get family() {
    return this[kDetail].family === AF_INET ? 'ipv4' : 'ipv6';
  }

  get flowlabel() {
    // Read each time: the handle may come from another thread.
    return this[kHandle].flowlabel();
  }

  [kInspect](depth, options) {
    if (depth < 0)
      return this;

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `SocketAddress ${require('internal/util/inspect').inspect(
      this.toJSON(), opts)}`;
  }

  toJSON() {
    return {
      address: this.address,
      port: this.port,
      family: this.family,
      flowlabel: this.flowlabel,
    };
  }
}

// A SocketAddress over a native handle made elsewhere (by native code or on
// another thread).
class InternalSocketAddress {
  constructor(handle) {
    const self = this;
    markTransferable(self);
    self[kHandle] = handle;
    if (handle !== undefined)
      self[kDetail] = readDetail(handle);
    // eslint-disable-next-line no-constructor-return
    return self;
  }
}

ObjectSetPrototypeOf(InternalSocketAddress.prototype, SocketAddress.prototype);
ObjectSetPrototypeOf(InternalSocketAddress, SocketAddress);
// Received objects report the public class.
ObjectDefineProperty(InternalSocketAddress.prototype, 'constructor', {
  __proto__: null, value: SocketAddress, writable: true, configurable: true,
});

module.exports = {
  SocketAddress,
  InternalSocketAddress,
  kHandle,
};
