'use strict';

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  ObjectCreate,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  SymbolHasInstance,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const {
  validateFunction,
} = require('internal/validators');

const { triggerUncaughtException } = internalBinding('errors');
const { WeakReference } = internalBinding('util');

// A channel switches prototypes between this active form and the inactive
// `Channel` form, so that publishing to nobody tests no state at all.
class ActiveChannel {
  subscribe(subscription) {
    validateFunction(subscription, 'subscription');
    ArrayPrototypePush(this._subscribers, subscription);
    holdRegistered(this);
  }

  unsubscribe(subscription) {
    const index = ArrayPrototypeIndexOf(this._subscribers, subscription);
    if (index === -1) return false;

    ArrayPrototypeSplice(this._subscribers, index, 1);
    releaseRegistered(this);

    if (!this._subscribers.length) {
      ObjectSetPrototypeOf(this, Channel.prototype);
    }

    return true;
  }

  get hasSubscribers() {
    return true;
  }

  publish(data) {
    // Read live: a subscriber removed while publishing shifts the others.
    for (let i = 0; i < this._subscribers.length; i++) {
      try {
        const onMessage = this._subscribers[i];
        onMessage(data, this.name);
      } catch (err) {
        process.nextTick(() => {
          triggerUncaughtException(err, false);
        });
      }
    }
  }
}

class Channel {
  constructor(name) {
    this._subscribers = undefined;
    this.name = name;
  }

  static [SymbolHasInstance](instance) {
    const prototype = ObjectGetPrototypeOf(instance);
    return prototype === Channel.prototype ||
           prototype === ActiveChannel.prototype;
  }

  subscribe(subscription) {
    validateFunction(subscription, 'subscription');
    ObjectSetPrototypeOf(this, ActiveChannel.prototype);
    this._subscribers = [];
    this.subscribe(subscription);
  }

  unsubscribe(subscription) {
    return false;
  }

  get hasSubscribers() {
    return false;
  }

  publish(data) {}
}

// Name to WeakReference. A registered channel is held strongly for as long
// as it has a subscriber, however the subscription was made, so publishers
// and subscribers always meet on the same object; without subscribers only
// its users keep it, and a collected channel is made afresh on demand.
const channels = ObjectCreate(null);

function registeredReference(channel) {
  const ref = channels[channel.name];
  return ref !== undefined && ref.get() === channel ? ref : undefined;
}

function holdRegistered(channel) {
  registeredReference(channel)?.incRef();
}

function releaseRegistered(channel) {
  const ref = registeredReference(channel);
  if (ref !== undefined && ref.getRef() > 0) ref.decRef();
}

function channel(name) {
  const ref = channels[name];
  if (ref !== undefined) {
    const existing = ref.get();
    if (existing !== undefined) return existing;
  }

  if (typeof name !== 'string' && typeof name !== 'symbol') {
    throw new ERR_INVALID_ARG_TYPE('channel', ['string', 'symbol'], name);
  }

  const created = new Channel(name);
  channels[name] = new WeakReference(created);
  return created;
}

function subscribe(name, subscription) {
  channel(name).subscribe(subscription);
}

function unsubscribe(name, subscription) {
  return channel(name).unsubscribe(subscription);
}

function hasSubscribers(name) {
  const ref = channels[name];
  if (ref === undefined) return false;
  const existing = ref.get();
  if (existing === undefined) return false;
  return existing.hasSubscribers;
}

module.exports = {
  channel,
  hasSubscribers,
  subscribe,
  unsubscribe,
  Channel,
};
