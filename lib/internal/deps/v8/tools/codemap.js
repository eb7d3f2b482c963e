// Maps code addresses to what lives there: code the engine generated and
// reported (dynamic entries, which move and die), symbols of shared
// libraries (static entries) and the libraries themselves.

import { SplayTree } from './splaytree.mjs';

export class CodeEntry {
  constructor(size, name, type) {
    this.size = size;
    this.name = name || '';
    this.type = type || '';
  }

  getName() { return this.name; }

  toString() {
    return this.name + ': ' + this.size.toString(16);
  }
}

export class CodeMap {
  constructor() {
    this.dynamics_ = new SplayTree();
    this.statics_ = new SplayTree();
    this.libraries_ = new SplayTree();
  }

  addCode(start, codeEntry) {
    this.deleteAllCoveredNodes_(this.dynamics_, start, start + codeEntry.size);
    this.dynamics_.insert(start, codeEntry);
  }

  // Returns false when nothing was known at `from`.
  moveCode(from, to) {
    const removed = this.dynamics_.remove(from);
    if (removed === null) return false;
    this.deleteAllCoveredNodes_(this.dynamics_, to, to + removed.value.size);
    this.dynamics_.insert(to, removed.value);
    return true;
  }

  deleteCode(start) {
    return this.dynamics_.remove(start) !== null;
  }

  addLibrary(start, codeEntry) {
    this.deleteAllCoveredNodes_(this.libraries_, start, start + codeEntry.size);
    this.libraries_.insert(start, codeEntry);
  }

  addStaticCode(start, codeEntry) {
    this.statics_.insert(start, codeEntry);
  }

  deleteAllCoveredNodes_(tree, start, end) {
    const toDelete = [];
    let addr = end - 1;
    while (addr >= start) {
      const node = tree.findGreatestLessThan(addr);
      if (node === null) break;
      const nodeStart = node.key;
      const nodeEnd = nodeStart + node.value.size;
      if (nodeStart < start && nodeEnd <= start) break;
      toDelete.push(nodeStart);
      addr = nodeStart - 1;
    }
    for (const key of toDelete) tree.remove(key);
  }

  isAddressBelongsTo_(addr, node) {
    return addr >= node.key && addr < node.key + node.value.size;
  }

  findInTree_(tree, addr) {
    const node = tree.findGreatestLessThan(addr);
    return node !== null && this.isAddressBelongsTo_(addr, node) ? node : null;
  }

  // The entry at `addr`: a symbol of a library first, then the library
  // itself, then generated code.
  findAddress(addr) {
    let node = this.findInTree_(this.statics_, addr);
    if (node !== null) return { entry: node.value, offset: addr - node.key };
    node = this.findInTree_(this.libraries_, addr);
    if (node !== null) return { entry: node.value, offset: addr - node.key };
    node = this.findInTree_(this.dynamics_, addr);
    if (node === null) return null;
    return { entry: node.value, offset: addr - node.key };
  }

  findEntry(addr) {
    const result = this.findAddress(addr);
    return result ? result.entry : null;
  }

  findDynamicEntryByStartAddress(addr) {
    const node = this.dynamics_.find(addr);
    return node ? node.value : null;
  }

  getAllDynamicEntries() { return this.dynamics_.exportValues(); }

  getAllDynamicEntriesWithAddresses() {
    return this.dynamics_.exportKeysAndValues();
  }

  getAllStaticEntries() { return this.statics_.exportValues(); }

  getAllStaticEntriesWithAddresses() {
    return this.statics_.exportKeysAndValues();
  }

  getAllLibraryEntries() { return this.libraries_.exportValues(); }
}
