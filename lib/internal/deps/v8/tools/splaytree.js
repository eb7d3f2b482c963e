// A splay tree keyed by numbers: the code map looks up the greatest start
// address not above a pc many times in a row for nearby pcs, which a splay
// tree answers from its root.

export class SplayTree {
  constructor() {
    this.root_ = null;
    this.size_ = 0;
  }

  isEmpty() { return this.root_ === null; }

  size() { return this.size_; }

  insert(key, value) {
    if (this.root_ === null) {
      this.root_ = new SplayTreeNode(key, value);
      this.size_++;
      return;
    }
    this.splay_(key);
    if (this.root_.key === key) return;
    const node = new SplayTreeNode(key, value);
    if (key > this.root_.key) {
      node.left = this.root_;
      node.right = this.root_.right;
      this.root_.right = null;
    } else {
      node.right = this.root_;
      node.left = this.root_.left;
      this.root_.left = null;
    }
    this.root_ = node;
    this.size_++;
  }

  remove(key) {
    if (this.root_ === null) return null;
    this.splay_(key);
    if (this.root_.key !== key) return null;
    const removed = this.root_;
    if (this.root_.left === null) {
      this.root_ = this.root_.right;
    } else {
      const right = this.root_.right;
      this.root_ = this.root_.left;
      this.splay_(key);
      this.root_.right = right;
    }
    this.size_--;
    return removed;
  }

  find(key) {
    if (this.root_ === null) return null;
    this.splay_(key);
    return this.root_.key === key ? this.root_ : null;
  }

  findMin() {
    let node = this.root_;
    if (node === null) return null;
    while (node.left !== null) node = node.left;
    return node;
  }

  findMax(start) {
    let node = start || this.root_;
    if (node === null) return null;
    while (node.right !== null) node = node.right;
    return node;
  }

  // The node with the greatest key not above `key`, or null.
  findGreatestLessThan(key) {
    if (this.root_ === null) return null;
    this.splay_(key);
    if (this.root_.key <= key) return this.root_;
    if (this.root_.left !== null) return this.findMax(this.root_.left);
    return null;
  }

  exportKeysAndValues() {
    const result = [];
    this.traverse_((node) => result.push([node.key, node.value]));
    return result;
  }

  exportValues() {
    const result = [];
    this.traverse_((node) => result.push(node.value));
    return result;
  }

  // Top-down splay: brings the node with `key`, or the last node on its
  // search path, to the root.
  splay_(key) {
    const dummy = new SplayTreeNode(null, null);
    let left = dummy;
    let right = dummy;
    let current = this.root_;
    for (;;) {
      if (key < current.key) {
        if (current.left === null) break;
        if (key < current.left.key) {
          const tmp = current.left;
          current.left = tmp.right;
          tmp.right = current;
          current = tmp;
          if (current.left === null) break;
        }
        right.left = current;
        right = current;
        current = current.left;
      } else if (key > current.key) {
        if (current.right === null) break;
        if (key > current.right.key) {
          const tmp = current.right;
          current.right = tmp.left;
          tmp.left = current;
          current = tmp;
          if (current.right === null) break;
        }
        left.right = current;
        left = current;
        current = current.right;
      } else {
        break;
      }
    }
    left.right = current.left;
    right.left = current.right;
    current.left = dummy.right;
    current.right = dummy.left;
    this.root_ = current;
  }

  // In key order, without recursion: deep trees come from sorted inserts.
  traverse_(f) {
    const stack = [];
    let node = this.root_;
    while (node !== null || stack.length > 0) {
      while (node !== null) {
        stack.push(node);
        node = node.left;
      }
      node = stack.pop();
      f(node);
      node = node.right;
    }
  }
}

class SplayTreeNode {
  constructor(key, value) {
    this.key = key;
    this.value = value;
    this.left = null;
    this.right = null;
  }
}
