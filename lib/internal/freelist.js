'use strict';

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  ReflectApply,
} = primordials;

// A pool of reusable objects of one kind, at most `max` kept.
class FreeList {
  constructor(name, max, ctor) {
    this.name = name;
    this.ctor = ctor;
    this.max = max;
    this.list = [];
  }

  alloc() {
    return this.list.length > 0 ?
      ArrayPrototypePop(this.list) :
      ReflectApply(this.ctor, this, arguments);
  }

  // False when the pool is full: the caller disposes of obj itself.
  free(obj) {
    if (this.list.length < this.max) {
      ArrayPrototypePush(this.list, obj);
      return true;
    }
    return false;
  }
}

module.exports = FreeList;
