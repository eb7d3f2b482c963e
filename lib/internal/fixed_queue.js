'use strict';

const {
  Array,
} = primordials;

// A FIFO queue made of fixed-size circular buffers chained in a singly
// linked list: pushes and shifts never copy, and a queue that grows and
// shrinks again keeps just one buffer. Capacity per buffer is a power of two
// so wrap-around is a mask; one slot stays empty to tell full from empty.
const kSize = 2048;
const kMask = kSize - 1;

class FixedCircularBuffer {
  constructor() {
    this.bottom = 0;
    this.top = 0;
    this.list = new Array(kSize);
    this.next = null;
  }

  isEmpty() {
    return this.top === this.bottom;
  }

  isFull() {
    return ((this.top + 1) & kMask) === this.bottom;
  }

  push(data) {
    this.list[this.top] = data;
    this.top = (this.top + 1) & kMask;
  }

  shift() {
    const nextItem = this.list[this.bottom];
    if (nextItem === undefined) return null;
    this.list[this.bottom] = undefined;
    this.bottom = (this.bottom + 1) & kMask;
    return nextItem;
  }
}

module.exports = class FixedQueue {
  constructor() {
    this.head = this.tail = new FixedCircularBuffer();
  }

  isEmpty() {
    return this.head.isEmpty();
  }

  push(data) {
    if (this.head.isFull()) {
      // Grow by chaining a fresh buffer; the head is where pushes go.
      this.head = this.head.next = new FixedCircularBuffer();
    }
    this.head.push(data);
  }

  shift() {
    const tail = this.tail;
    const next = tail.shift();
    if (tail.isEmpty() && tail.next !== null) {
      // Drop the drained buffer; the next one becomes the read end.
      this.tail = tail.next;
      tail.next = null;
    }
    return next;
  }
};
