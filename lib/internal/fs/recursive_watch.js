'use strict';

// Watching a whole directory tree where the platform watches one directory
// at a time: one change watcher per directory, added and removed as
// directories come and go. Names are reported relative to the root.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  Promise,
  SafeMap,
  StringPrototypeStartsWith,
} = primordials;

const { EventEmitter } = require('events');
const { Buffer } = require('buffer');
const {
  AbortError,
  codes: {
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const { kEmptyObject } = require('internal/util');
const {
  validateAbortSignal,
  validateBoolean,
  validateObject,
} = require('internal/validators');
const { getValidatedPath } = require('internal/fs/utils');
const { FSWatcher: DirectoryWatcher, kFSWatchStart } =
  require('internal/fs/watchers');
const path = require('path');

let fs;
function lazyFs() {
  fs ??= require('fs');
  return fs;
}

class FSWatcher extends EventEmitter {
  #options;
  #closed = false;
  #rootPath = '';
  // Absolute directory path → its watcher.
  #watchers = new SafeMap();

  constructor(options = kEmptyObject) {
    super();

    validateObject(options, 'options');
    const {
      persistent = true,
      recursive = true,
      encoding = 'utf8',
      signal,
    } = options;
    validateBoolean(persistent, 'options.persistent');
    validateBoolean(recursive, 'options.recursive');
    validateAbortSignal(signal, 'options.signal');
    if (encoding !== 'buffer' && !Buffer.isEncoding(encoding)) {
      throw new ERR_INVALID_ARG_VALUE('encoding', encoding,
                                      'is invalid encoding');
    }
    this.#options = { persistent, recursive, encoding, signal };

    if (signal) {
      if (signal.aborted) {
        process.nextTick(() => this.close());
      } else {
        const onAbort = () => this.close();
        signal.addEventListener('abort', onAbort, { __proto__: null,
                                                    once: true });
        this.once('close', () => {
          signal.removeEventListener('abort', onAbort);
        });
      }
    }
  }

  close() {
    if (this.#closed) return;
    this.#closed = true;
    for (const { 1: watcher } of this.#watchers) watcher.close();
    this.#watchers.clear();
    process.nextTick(() => this.emit('close'));
  }

  ref() {
    for (const { 1: watcher } of this.#watchers) watcher.ref();
    return this;
  }

  unref() {
    for (const { 1: watcher } of this.#watchers) watcher.unref();
    return this;
  }

  #encodeName(name) {
    const { encoding } = this.#options;
    if (encoding === 'utf8' || encoding === 'utf-8') return name;
    const bytes = Buffer.from(name);
    return encoding === 'buffer' ? bytes : bytes.toString(encoding);
  }

  #unwatchTree(dirPath) {
    const prefix = dirPath + path.sep;
    for (const { 0: watched, 1: watcher } of this.#watchers) {
      if (watched === dirPath || StringPrototypeStartsWith(watched, prefix)) {
        watcher.close();
        this.#watchers.delete(watched);
      }
    }
  }

  // Watches `dirPath` and, when recursive, every directory below it.
  #watchTree(dirPath) {
    const pending = [dirPath];
    while (pending.length > 0) {
      const current = ArrayPrototypeShift(pending);
      if (this.#closed || this.#watchers.has(current)) continue;
      let entries;
      try {
        this.#watchDirectory(current);
        entries = this.#options.recursive ?
          lazyFs().readdirSync(current, { withFileTypes: true }) : [];
      } catch (err) {
        // Gone before it could be watched: its removal is reported anyway.
        if (err.code === 'ENOENT' || err.code === 'ENOTDIR') continue;
        throw err;
      }
      for (let i = 0; i < entries.length; i++) {
        if (entries[i].isDirectory())
          ArrayPrototypePush(pending, path.join(current, entries[i].name));
      }
    }
  }

  #watchDirectory(dirPath) {
    const watcher = new DirectoryWatcher();
    watcher[kFSWatchStart](dirPath, this.#options.persistent, false, 'utf8');
    this.#watchers.set(dirPath, watcher);

    watcher.on('change', (eventType, filename) => {
      if (this.#closed) return;
      // A removed directory's own last event: its parent reports the removal.
      if (dirPath !== this.#rootPath && filename === path.basename(dirPath) &&
          !lazyFs().existsSync(dirPath)) {
        this.#unwatchTree(dirPath);
        return;
      }
      const changed = filename === null ? dirPath :
        path.join(dirPath, filename);
      if (eventType === 'rename') this.#onRename(changed);
      this.emit('change', eventType,
                this.#encodeName(path.relative(this.#rootPath, changed)));
    });
    watcher.on('error', (error) => {
      this.#watchers.delete(dirPath);
      if (!this.#closed) this.emit('error', error);
    });
  }

  // A rename adds a directory to the tree or takes one out of it.
  #onRename(changed) {
    if (!this.#options.recursive) return;
    let isDirectory = false;
    try {
      isDirectory = lazyFs().lstatSync(changed).isDirectory();
    } catch {
      // Gone: stop watching what was below it.
    }
    if (isDirectory) {
      this.#watchTree(changed);
    } else if (changed !== this.#rootPath) {
      this.#unwatchTree(changed);
    }
  }

  [kFSWatchStart](filename) {
    filename = path.resolve(getValidatedPath(filename, 'filename'));
    if (this.#closed || this.#watchers.size > 0) return;
    this.#rootPath = filename;
    this.#watchTree(filename);
  }
}

// The async iterator form: one { eventType, filename } per change; an
// abort ends the iteration with an AbortError.
async function* watch(filename, options = kEmptyObject) {
  validateObject(options, 'options');
  const { signal } = options;
  validateAbortSignal(signal, 'options.signal');
  if (signal?.aborted)
    throw new AbortError(undefined, { cause: signal.reason });

  const watcher = new FSWatcher(options);
  const queued = [];
  let wake = null;
  let failure = null;
  const notify = () => {
    if (wake !== null) {
      const resolve = wake;
      wake = null;
      resolve();
    }
  };
  watcher.on('change', (eventType, name) => {
    ArrayPrototypePush(queued, { eventType, filename: name });
    notify();
  });
  watcher.on('error', (error) => {
    failure = error;
    notify();
  });
  watcher.on('close', notify);

  try {
    watcher[kFSWatchStart](filename);
    while (true) {
      if (queued.length > 0) {
        yield ArrayPrototypeShift(queued);
        continue;
      }
      if (failure !== null) throw failure;
      if (signal?.aborted)
        throw new AbortError(undefined, { cause: signal.reason });
      await new Promise((resolve) => {
        wake = resolve;
        signal?.addEventListener('abort', notify, { __proto__: null,
                                                    once: true });
      });
    }
  } finally {
    watcher.close();
    signal?.removeEventListener('abort', notify);
  }
}

module.exports = {
  FSWatcher,
  kFSWatchStart,
  watch,
};
