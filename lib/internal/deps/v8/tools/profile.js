// The profile a tick log describes: what code lived where and when, and a
// call tree per direction (top-down from the outermost frame, bottom-up from
// the sampled one) over the function names of every tick's stack.

import { CodeMap, CodeEntry } from './codemap.mjs';
import { ConsArray } from './consarray.mjs';

// The marks a code record carries after a function's name: how the engine
// compiled that code.
export const CodeState = {
  COMPILED: 0,
  IGNITION: 1,
  BASELINE: 2,
  MAGLEV: 3,
  TURBOFAN: 4,
};

const kStateMarks = ['', '~', '^', '+', '*'];

export function parseState(s) {
  const state = kStateMarks.indexOf(s);
  if (state === -1) throw new Error(`unknown code state: ${s}`);
  return state;
}

// Records of functions the engine compiled from script source.
const kJsTypes = new Set(['Function', 'LazyCompile', 'Script', 'Eval', 'JS']);

export class DynamicCodeEntry extends CodeEntry {
  constructor(size, type, name) {
    super(size, name, type);
  }

  getName() { return this.type + ': ' + this.name; }

  isJSFunction() { return false; }
}

export class DynamicFuncCodeEntry extends CodeEntry {
  constructor(size, type, name, state) {
    super(size, name, type);
    this.state = state;
  }

  getName() { return this.type + ': ' + kStateMarks[this.state] + this.name; }

  isJSFunction() { return true; }
}

export class Profile {
  constructor() {
    this.codeMap_ = new CodeMap();
    this.topDownTree_ = new CallTree();
    this.bottomUpTree_ = new CallTree();
    this.ticks_ = new ConsArray();
    // Names the sampler's frames resolve to, by kind, for the views.
    this.skipThisFunction = () => false;
  }

  static isJsType(type) { return kJsTypes.has(type); }

  addLibrary(name, startAddr, endAddr) {
    const entry = new CodeEntry(endAddr - startAddr, name, 'SHARED_LIB');
    this.codeMap_.addLibrary(startAddr, entry);
    return entry;
  }

  addStaticCode(name, startAddr, endAddr) {
    const entry = new CodeEntry(endAddr - startAddr, name, 'CPP');
    this.codeMap_.addStaticCode(startAddr, entry);
    return entry;
  }

  addCode(type, name, timestamp, start, size) {
    const entry = new DynamicCodeEntry(size, type, name);
    this.codeMap_.addCode(start, entry);
    return entry;
  }

  addFuncCode(type, name, timestamp, start, size, funcAddr, state) {
    const entry = new DynamicFuncCodeEntry(size, type, name, state);
    entry.funcAddr = funcAddr;
    this.codeMap_.addCode(start, entry);
    return entry;
  }

  moveCode(from, to) { return this.codeMap_.moveCode(from, to); }

  deleteCode(start) { return this.codeMap_.deleteCode(start); }

  findEntry(addr) { return this.codeMap_.findEntry(addr); }

  // Records one sample. Frames that resolve to nothing are left out,
  // except the sampled one, which reads "UNKNOWN". Returns false when the
  // sampled frame was unknown.
  recordTick(time, vmState, stack) {
    const names = [];
    const entries = [];
    let known = true;
    let firstSkipped = null;
    for (let i = 0; i < stack.length; i++) {
      const entry = this.codeMap_.findEntry(stack[i]);
      if (entry === null) {
        if (i === 0) {
          known = false;
          names.push('UNKNOWN');
          entries.push(null);
        }
        continue;
      }
      if (this.skipThisFunction(entry)) {
        if (firstSkipped === null) firstSkipped = entry;
        continue;
      }
      names.push(entry.getName());
      entries.push(entry);
    }
    // A stack of nothing but folded frames still counts for its top one.
    if (entries.length === 0 && firstSkipped !== null) {
      names.push(firstSkipped.getName());
      entries.push(firstSkipped);
    }
    this.bottomUpTree_.addPath(names);
    this.topDownTree_.addPath(names.slice().reverse());
    this.ticks_.concat([{ time, vmState, entries }]);
    return known;
  }

  // Walks the recorded samples: f({ time, vmState, entries }), entries
  // from the sampled frame outwards (null for an unknown sampled frame).
  forEachTick(f) {
    const ticks = this.ticks_;
    this.ticks_ = new ConsArray();
    while (!ticks.atEnd()) {
      const tick = ticks.next();
      f(tick);
      this.ticks_.concat([tick]);
    }
  }

  getTopDownProfile() { return this.topDownTree_; }

  getBottomUpProfile() { return this.bottomUpTree_; }

  getAllDynamicEntries() { return this.codeMap_.getAllDynamicEntries(); }

  getAllStaticEntries() { return this.codeMap_.getAllStaticEntries(); }

  getAllLibraryEntries() { return this.codeMap_.getAllLibraryEntries(); }
}

export class CallTree {
  constructor() {
    this.root_ = new CallTreeNode('');
    this.totalsComputed_ = false;
  }

  getRoot() { return this.root_; }

  addPath(path) {
    if (path.length === 0) return;
    let curr = this.root_;
    for (const name of path) curr = curr.findOrAddChild(name);
    curr.selfWeight++;
    this.totalsComputed_ = false;
  }

  // Fills every node's totalWeight: its own samples and its subtree's.
  computeTotalWeights() {
    if (this.totalsComputed_) return;
    // Post-order without recursion: recursive code makes deep trees.
    const order = [];
    const stack = [this.root_];
    while (stack.length > 0) {
      const node = stack.pop();
      order.push(node);
      for (const child of node.children.values()) stack.push(child);
    }
    for (let i = order.length - 1; i >= 0; i--) {
      const node = order[i];
      let total = node.selfWeight;
      for (const child of node.children.values()) total += child.totalWeight;
      node.totalWeight = total;
    }
    this.totalsComputed_ = true;
  }
}

export class CallTreeNode {
  constructor(label, parent = null) {
    this.label = label;
    this.parent = parent;
    this.children = new Map();
    this.selfWeight = 0;
    this.totalWeight = 0;
  }

  findOrAddChild(label) {
    let child = this.children.get(label);
    if (child === undefined) {
      child = new CallTreeNode(label, this);
      this.children.set(label, child);
    }
    return child;
  }
}
